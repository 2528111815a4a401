// SPDX-License-Identifier: MIT
// Casts between float48 and NumPy's reals, integers and bool, registered with
// PyArray_RegisterCastFunc; those that are exact are also registered as safe
// (PyArray_RegisterCanCast), so that NumPy's promotion takes them.
//
// float48 -> float64 and longdouble are exact; -> float32 is the one rounding
// of the exact double. Into float48 every value goes through the library's one
// narrowing (f48_try_from_double, f80_try_to_f48; an integer as the Float80
// that holds it exactly). A value that does not fit raises, naming the
// element; it never becomes a value, since float48 has no infinity or NaN.
// On NumPy 2 the casts with float64 and float32 are casts_numpy2.cpp's.
#include "float48_py.hpp"

#include <cfloat>
#include <cmath>
#include <iterator>
#include <limits>

namespace numcon::python {

namespace {

template <typename T> T load_as(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void store_as(char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// NumPy calls a cast of float48 in blocks of at most 128 elements: it takes
// an item whose size is no power of two for one that is never aligned, and
// copies such items through a buffer. It passes the same array objects with
// every block of one cast, so the elements done so far are counted for each
// of them, and a fault names its element's index in the whole cast. A weak
// reference drops an array's count when the array goes, before another
// object can take its address. A few at once: a ufunc that casts two
// operands alternates between their blocks.
struct BlockCount {
    PyObject* array = nullptr; // borrowed; the weak reference says when it goes
    PyObject* weak = nullptr;
    npy_intp done = 0;
};
BlockCount block_counts[4];
unsigned next_count = 0;

PyObject* array_gone(PyObject*, PyObject* weak) {
    for (BlockCount& c : block_counts)
        if (c.weak == weak) {
            c.array = nullptr;
            Py_CLEAR(c.weak);
        }
    Py_RETURN_NONE;
}
PyMethodDef array_gone_def = {"_array_gone", array_gone, METH_O, nullptr};
PyObject* array_gone_callback = nullptr;

// The index in the whole cast of this block's first element, and the count
// moved on by the block; -1 where it cannot be known.
npy_intp block_start(void* fromarr, npy_intp n) {
    PyObject* array = static_cast<PyObject*>(fromarr);
    if (array == nullptr || array_gone_callback == nullptr || !PyGILState_Check()) return -1;
    for (BlockCount& c : block_counts)
        if (c.array == array) {
            const npy_intp start = c.done;
            c.done += n;
            return start;
        }
    BlockCount& c = block_counts[next_count++ % std::size(block_counts)];
    PyObject* weak = PyWeakref_NewRef(array, array_gone_callback);
    if (weak == nullptr) {
        PyErr_Clear();
        return -1;
    }
    Py_XDECREF(c.weak);
    c = BlockCount{array, weak, n};
    return 0;
}

// Holding the GIL or not, as NumPy calls the cast: the exception is set
// either way, and NumPy looks for it after the loop (NPY_NEEDS_PYAPI).
void cast_fault(Fault fault, npy_intp start, npy_intp index, const char* what) {
    const PyGILState_STATE state = PyGILState_Ensure();
    raise_fault(fault, FaultSource::conversion, start < 0 ? -1 : start + index, what);
    PyGILState_Release(state);
}

// --- from float48 ---

void to_double(void* from, void* to, npy_intp n, void*, void*) {
    f48_to_doubles(from, sizeof(Float48), static_cast<size_t>(n), to);
}

void to_float(void* from, void* to, npy_intp n, void*, void*) {
    f48_to_floats(static_cast<const char*>(from), sizeof(Float48), n, static_cast<char*>(to),
                  sizeof(float));
}

#if LDBL_MANT_DIG == 64
void to_longdouble(void* from, void* to, npy_intp n, void*, void*) {
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    for (npy_intp i = 0; i < n; ++i) {
        long double v = 0;
        const Float80 f = f48_to_f80(load(s + 6 * i));
        std::memcpy(&v, &f, 10);
        store_as(d + sizeof(long double) * i, v);
    }
}
#endif

#ifdef __FLT16_MANT_DIG__
// The one rounding of the exact double, beyond the half range its infinity,
// as NumPy narrows its own reals to float16.
void to_half(void* from, void* to, npy_intp n, void*, void*) {
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    for (npy_intp i = 0; i < n; ++i)
        store_as(d + 2 * i, static_cast<_Float16>(f48_to_double(load(s + 6 * i))));
}
#else
constexpr PyArray_VectorUnaryFunc* to_half = nullptr;
#endif

void to_bool(void* from, void* to, npy_intp n, void*, void*) {
    const char* s = static_cast<const char*>(from);
    npy_bool* d = static_cast<npy_bool*>(to);
    for (npy_intp i = 0; i < n; ++i)
        d[i] = s[6 * i] != 0;
}

// Toward zero, as NumPy casts its reals; a value beyond the integer type
// raises OverflowError instead of wrapping.
template <typename I> void to_integer(void* from, void* to, npy_intp n, void* fromarr, void*) {
    const npy_intp start = block_start(fromarr, n);
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    // -2^k and 2^k (or 0 and 2^k) are doubles exactly.
    const double low = static_cast<double>(std::numeric_limits<I>::min());
    const double above = std::ldexp(1.0, std::numeric_limits<I>::digits);
    for (npy_intp i = 0; i < n; ++i) {
        const double v = std::trunc(f48_to_double(load(s + 6 * i)));
        if (!(v >= low && v < above)) {
            cast_fault(Fault::overflow, start, i, "conversion to an integer");
            return;
        }
        store_as(d + sizeof(I) * i, static_cast<I>(v));
    }
}

// --- into float48 ---

template <typename T> void from_real(void* from, void* to, npy_intp n, void* fromarr, void*) {
    const npy_intp start = block_start(fromarr, n);
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    for (npy_intp i = 0; i < n; ++i) {
        const F48Result r = f48_try_from_double(static_cast<double>(load_as<T>(s + sizeof(T) * i)));
        if (r.fault != Fault::none) [[unlikely]] {
            cast_fault(r.fault, start, i, "conversion");
            return;
        }
        store(d + 6 * i, r.value);
    }
}

// IEEE half: every value is a double exactly.
double half_value(uint16_t h) {
    const int e = (h >> 10) & 0x1F;
    const int f = h & 0x3FF;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (e == 0x1F) return f == 0 ? sign * HUGE_VAL : std::nan("");
    if (e == 0) return sign * std::ldexp(f, -24);
    return sign * std::ldexp(f | 0x400, e - 25);
}

void from_half(void* from, void* to, npy_intp n, void* fromarr, void*) {
    const npy_intp start = block_start(fromarr, n);
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    for (npy_intp i = 0; i < n; ++i) {
        const F48Result r = f48_try_from_double(half_value(load_as<uint16_t>(s + 2 * i)));
        if (r.fault != Fault::none) [[unlikely]] {
            cast_fault(r.fault, start, i, "conversion");
            return;
        }
        store(d + 6 * i, r.value);
    }
}

#if LDBL_MANT_DIG == 64
void from_longdouble(void* from, void* to, npy_intp n, void* fromarr, void*) {
    const npy_intp start = block_start(fromarr, n);
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    for (npy_intp i = 0; i < n; ++i) {
        Float80 f{};
        std::memcpy(&f, s + sizeof(long double) * i, 10);
        const F48Result r = f80_try_to_f48(f);
        if (r.fault != Fault::none) [[unlikely]] {
            cast_fault(r.fault, start, i, "conversion");
            return;
        }
        store(d + 6 * i, r.value);
    }
}
#endif

template <typename I> void from_integer(void* from, void* to, npy_intp n, void*, void*) {
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    for (npy_intp i = 0; i < n; ++i) {
        const I v = load_as<I>(s + sizeof(I) * i);
        const F48Result r = std::numeric_limits<I>::is_signed
                                ? f48_try_from_int64(static_cast<int64_t>(v))
                                : f48_try_from_uint64(static_cast<uint64_t>(v));
        // No integer of 64 bits reaches the float48 range's end: never a fault.
        store(d + 6 * i, r.value);
    }
}

void from_bool(void* from, void* to, npy_intp n, void*, void*) {
    const npy_bool* s = static_cast<const npy_bool*>(from);
    char* d = static_cast<char*>(to);
    for (npy_intp i = 0; i < n; ++i)
        store(d + 6 * i, f48_from_int(s[i] != 0));
}

struct Cast {
    int other;
    PyArray_VectorUnaryFunc* into; // other -> float48
    PyArray_VectorUnaryFunc* out;  // float48 -> other
    bool into_safe;                // every value of `other` is a float48
    bool out_safe;                 // every float48 is a value of `other`
};

} // namespace

bool register_casts() {
    array_gone_callback = PyCFunction_New(&array_gone_def, nullptr);
    if (array_gone_callback == nullptr) return false;
    const Cast casts[] = {
        {NPY_BOOL, from_bool, to_bool, true, false},
        {NPY_BYTE, from_integer<npy_byte>, to_integer<npy_byte>, true, false},
        {NPY_UBYTE, from_integer<npy_ubyte>, to_integer<npy_ubyte>, true, false},
        {NPY_SHORT, from_integer<npy_short>, to_integer<npy_short>, true, false},
        {NPY_USHORT, from_integer<npy_ushort>, to_integer<npy_ushort>, true, false},
        {NPY_INT, from_integer<npy_int>, to_integer<npy_int>, true, false},
        {NPY_UINT, from_integer<npy_uint>, to_integer<npy_uint>, true, false},
        {NPY_LONG, from_integer<npy_long>, to_integer<npy_long>, false, false},
        {NPY_ULONG, from_integer<npy_ulong>, to_integer<npy_ulong>, false, false},
        {NPY_LONGLONG, from_integer<npy_longlong>, to_integer<npy_longlong>, false, false},
        {NPY_ULONGLONG, from_integer<npy_ulonglong>, to_integer<npy_ulonglong>, false, false},
        {NPY_HALF, from_half, to_half, true, false},
        {NPY_FLOAT, from_real<float>, to_float, false, false},
        {NPY_DOUBLE, from_real<double>, to_double, false, true},
#if LDBL_MANT_DIG == 64
        {NPY_LONGDOUBLE, from_longdouble, to_longdouble, false, true},
#endif
    };
    PyArray_Descr* float48_descr = PyArray_DescrFromType(float48_type_num);
    if (float48_descr == nullptr) return false;
    bool ok = true;
    for (const Cast& c : casts) {
        PyArray_Descr* other = PyArray_DescrFromType(c.other);
        if (other == nullptr) {
            ok = false;
            break;
        }
        ok =
            PyArray_RegisterCastFunc(other, float48_type_num, c.into) == 0 &&
            (c.out == nullptr || PyArray_RegisterCastFunc(float48_descr, c.other, c.out) == 0) &&
            (!c.into_safe || PyArray_RegisterCanCast(other, float48_type_num, NPY_NOSCALAR) == 0) &&
            (!c.out_safe || PyArray_RegisterCanCast(float48_descr, c.other, NPY_NOSCALAR) == 0);
        Py_DECREF(other);
        if (!ok) break;
    }
    Py_DECREF(float48_descr);
    return ok;
}

} // namespace numcon::python
