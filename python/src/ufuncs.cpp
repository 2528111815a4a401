// SPDX-License-Identifier: MIT
// The ufunc loops of float48 (PyUFunc_RegisterLoopForType): each element
// computed by the library, a fault raised with the element's index within the
// loop. Ufuncs without a float48 loop find NumPy's float64 loop through the
// safe cast, and say so by their result's dtype.
#include "float48_py.hpp"

namespace numcon::python {

namespace {

using Loop = void (*)(char**, const npy_intp*, const npy_intp*, void*);

// The operation is a template argument, so each instance has the plain function signature that
// NumPy stores. Steps are in bytes and may be 0 for a broadcast operand, so the pointers advance
// by them and not by the element size.
template <F48Result (*op)(Float48, Float48)> struct Binary {
    static void loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
        const char* a = args[0];
        const char* b = args[1];
        char* out = args[2];
        const npy_intp n = dimensions[0];
        for (npy_intp i = 0; i < n; ++i, a += steps[0], b += steps[1], out += steps[2]) {
            const F48Result r = op(load(a), load(b));
            // A loop returns nothing, so a fault is reported by the exception left set, which
            // NumPy checks for afterwards. Results before index i are already stored; those from i
            // on are not written.
            if (r.fault != Fault::none) [[unlikely]] {
                raise_fault(r.fault, FaultSource::arithmetic, i, static_cast<const char*>(data));
                return;
            }
            store(out, r.value);
        }
    }
};

// The one-operand form of Binary, with the same rule for faults: `data` is the ufunc's name from
// the registration table, used in the message.
template <F48Result (*op)(Float48)> struct Unary {
    static void loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
        const char* a = args[0];
        char* out = args[1];
        const npy_intp n = dimensions[0];
        for (npy_intp i = 0; i < n; ++i, a += steps[0], out += steps[1]) {
            const F48Result r = op(load(a));
            if (r.fault != Fault::none) [[unlikely]] {
                raise_fault(r.fault, FaultSource::arithmetic, i, static_cast<const char*>(data));
                return;
            }
            store(out, r.value);
        }
    }
};

// The exact operations of <numcon/float48.hpp>, which cannot fail.
template <Float48 (*op)(Float48)> struct Exact {
    // No exception can arise here, so the name passed as data is ignored.
    static void loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
        const char* a = args[0];
        char* out = args[1];
        for (npy_intp i = 0; i < dimensions[0]; ++i, a += steps[0], out += steps[1])
            store(out, op(load(a)));
    }
};

// The output is one npy_bool byte per element, not a six-byte float48, and steps[2] is the stride
// for that type.
template <bool (*op)(Float48, Float48)> struct Compare {
    static void loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
        const char* a = args[0];
        const char* b = args[1];
        char* out = args[2];
        for (npy_intp i = 0; i < dimensions[0]; ++i, a += steps[0], b += steps[1], out += steps[2])
            *reinterpret_cast<npy_bool*>(out) = op(load(a), load(b));
    }
};

// maximum and minimum give the first operand when the two are equal.
template <bool (*second)(Float48, Float48)> struct Choose {
    static void loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
        const char* a = args[0];
        const char* b = args[1];
        char* out = args[2];
        for (npy_intp i = 0; i < dimensions[0];
             ++i, a += steps[0], b += steps[1], out += steps[2]) {
            // Both operands are read before the store, so the output may be the same array as an
            // input. For 2 and 5, maximum asks less(2, 5), which is true, and takes 5; minimum
            // asks greater(2, 5), which is false, and keeps 2.
            const Float48 x = load(a), y = load(b);
            store(out, second(x, y) ? y : x);
        }
    }
};

// The input is not read at all; just the output pointer moves.
void isfinite_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
    char* out = args[1];
    for (npy_intp i = 0; i < dimensions[0]; ++i, out += steps[1])
        *reinterpret_cast<npy_bool*>(out) = 1; // no infinity, no NaN
}

// Operators wrapped as named functions, because the loop templates need the address of a function
// with exactly this signature.
Float48 negative(Float48 a) {
    return -a;
}
Float48 positive(Float48 a) {
    return +a;
}
Float48 absolute(Float48 a) {
    return f48_abs(a);
}
// Gives -1, 0 or 1 as a float48: -2.5 compares below zero and yields -1.
Float48 sign(Float48 a) {
    const auto c = a <=> Float48{};
    return f48_from_int(c < 0 ? -1 : c > 0 ? 1 : 0);
}
bool equal(Float48 a, Float48 b) {
    return a == b;
}
bool not_equal(Float48 a, Float48 b) {
    return a != b;
}
bool less(Float48 a, Float48 b) {
    return a < b;
}
bool less_equal(Float48 a, Float48 b) {
    return a <= b;
}
bool greater(Float48 a, Float48 b) {
    return a > b;
}
bool greater_equal(Float48 a, Float48 b) {
    return a >= b;
}

// One row for each ufunc. `name` must be the attribute's name in the numpy module, and `arity`
// must match the number of inputs that the loop reads from args.
struct Registration {
    const char* name;
    Loop loop;
    int arity;    // operands
    bool to_bool; // the result is bool
};

// The names double as the `what` of the exceptions.
const Registration registrations[] = {
    {"add", Binary<f48_try_add>::loop, 2, false},
    {"subtract", Binary<f48_try_sub>::loop, 2, false},
    {"multiply", Binary<f48_try_mul>::loop, 2, false},
    {"true_divide", Binary<f48_try_div>::loop, 2, false},
    {"sin", Unary<f48_try_sin>::loop, 1, false},
    {"cos", Unary<f48_try_cos>::loop, 1, false},
    {"exp", Unary<f48_try_exp>::loop, 1, false},
    {"negative", Exact<negative>::loop, 1, false},
    {"positive", Exact<positive>::loop, 1, false},
    {"absolute", Exact<absolute>::loop, 1, false},
    {"sign", Exact<sign>::loop, 1, false},
    {"maximum", Choose<less>::loop, 2, false},
    {"minimum", Choose<greater>::loop, 2, false},
    {"equal", Compare<equal>::loop, 2, true},
    {"not_equal", Compare<not_equal>::loop, 2, true},
    {"less", Compare<less>::loop, 2, true},
    {"less_equal", Compare<less_equal>::loop, 2, true},
    {"greater", Compare<greater>::loop, 2, true},
    {"greater_equal", Compare<greater_equal>::loop, 2, true},
    {"isfinite", isfinite_loop, 1, true},
};

} // namespace

// Needs float48_type_num, so the dtype has to be registered before this runs. On failure it
// returns false with the exception set, and the loops registered so far stay in place.
bool register_ufuncs(PyObject* numpy) {
    for (const Registration& r : registrations) {
        PyObject* ufunc = PyObject_GetAttrString(numpy, r.name);
        if (ufunc == nullptr) return false;
        int types[3] = {float48_type_num, float48_type_num, float48_type_num};
        // The result type comes right after the operands. "equal" (arity 2) gives float48,
        // float48, bool; "isfinite" (arity 1) gives float48, bool, and the third entry lies beyond
        // that ufunc's arguments.
        types[r.arity] = r.to_bool ? NPY_BOOL : float48_type_num;
        // NumPy keeps the name pointer and passes it to the loop as `data` at each call, so it
        // must outlive the registration; the string literals in the table do.
        const int status = PyUFunc_RegisterLoopForType(
            reinterpret_cast<PyUFuncObject*>(ufunc), float48_type_num,
            reinterpret_cast<PyUFuncGenericFunction>(r.loop), types, const_cast<char*>(r.name));
        // Released before the status is looked at, so that both outcomes drop the reference; the
        // numpy module still holds its own.
        Py_DECREF(ufunc);
        if (status < 0) return false;
    }
    return true;
}

} // namespace numcon::python
