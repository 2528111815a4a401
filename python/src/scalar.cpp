// SPDX-License-Identifier: MIT
// numcon.float48, the scalar type: a subclass of numpy.generic holding the six
// bytes. Arithmetic with another float48 or a Python number stays in float48
// (the Python number narrowed first, as NumPy treats Python numbers beside a
// dtype); with anything else it goes the way of arrays.
#include "float48_py.hpp"

#include <cfloat>
#include <charconv>
#include <string>

namespace numcon::python {

// Filled in by register_scalar_type, as a static type.
PyTypeObject float48_scalar_type{};

// Returns a new reference, or null with the allocation's exception set. tp_alloc is null in the
// zeroed static type until PyType_Ready inherits it, so this must not run before
// register_scalar_type has succeeded.
PyObject* new_scalar(Float48 v) {
    PyObject* o = float48_scalar_type.tp_alloc(&float48_scalar_type, 0);
    if (o != nullptr) reinterpret_cast<Float48Scalar*>(o)->value = v;
    return o;
}

// Builds the exception object first so that it can carry two attributes: `error`, the fault's
// number, and `index`, the element's position, or None when the index is negative. An overflow in
// "add" at element 3 becomes an OverflowError whose text ends in "at index 3". Python objects are
// created here, so the caller must hold the GIL. If a step fails, the exception of that step stays
// set instead.
void raise_fault(Fault fault, FaultSource source, Py_ssize_t index, const char* what) {
    PyObject* type = PyExc_FloatingPointError;
    const char* name = "invalid operation";
    switch (fault) {
    case Fault::division_by_zero:
        type = PyExc_ZeroDivisionError;
        name = "division by zero";
        break;
    case Fault::overflow:
        type = PyExc_OverflowError;
        name = source == FaultSource::conversion ? "value out of the float48 range" : "overflow";
        break;
    default:
        // Other faults stay a FloatingPointError in arithmetic; in a conversion it is the input
        // that has no float48 value, hence ValueError.
        if (source == FaultSource::conversion) {
            type = PyExc_ValueError;
            name = "NaN or infinity, no float48 value";
        }
        break;
    }
    PyObject* message = index >= 0
                            ? PyUnicode_FromFormat("float48 %s: %s (error %d) at index %zd", what,
                                                   name, static_cast<int>(fault), index)
                            : PyUnicode_FromFormat("float48 %s: %s (error %d)", what, name,
                                                   static_cast<int>(fault));
    if (message == nullptr) return;
    PyObject* exception = PyObject_CallOneArg(type, message);
    Py_DECREF(message);
    if (exception == nullptr) return;
    PyObject* error = PyLong_FromLong(static_cast<long>(fault));
    PyObject* at = index >= 0 ? PyLong_FromSsize_t(index) : (Py_INCREF(Py_None), Py_None);
    // PyErr_SetObject takes its own references, so the ones held here are dropped below whether or
    // not it was reached.
    if (error != nullptr && at != nullptr &&
        PyObject_SetAttrString(exception, "error", error) == 0 &&
        PyObject_SetAttrString(exception, "index", at) == 0)
        PyErr_SetObject(type, exception);
    Py_XDECREF(error);
    Py_XDECREF(at);
    Py_DECREF(exception);
}

namespace {

// Gives the converters their common convention: true with `out` written, or false with an
// exception set and `out` untouched. The index -1 marks a single value, not an array element.
bool take(F48Result r, Float48& out, const char* what) {
    if (r.fault != Fault::none) {
        raise_fault(r.fault, FaultSource::conversion, -1, what);
        return false;
    }
    out = r.value;
    return true;
}

// Tries signed 64 bits, then unsigned 64 bits, then a double. 2^63 overflows the first and fits
// the second; 2^64 overflows both and goes on as a double; an integer below -2^63 skips the
// unsigned step.
bool from_python_int(PyObject* o, Float48& out) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
    // -1 is also a valid integer, so it means failure only together with a set exception.
    if (n == -1 && PyErr_Occurred()) return false;
    if (overflow == 0) return take(f48_try_from_int64(n), out, "conversion");
    if (overflow > 0) {
        const unsigned long long u = PyLong_AsUnsignedLongLong(o);
        if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
            return take(f48_try_from_uint64(u), out, "conversion");
        // The failed unsigned attempt left an OverflowError. Left in place, it would still be set
        // when a successful conversion returns, which Python reports as a SystemError.
        PyErr_Clear();
    }
    // Beyond 64 bits: above 2^64 every Float48 is far coarser than a double,
    // whose rounding of the integer is then narrowed.
    const double d = PyLong_AsDouble(o);
    // An integer beyond the double range, such as 2^1024, fails here. Its OverflowError is
    // replaced by the one from raise_fault, so that it has the `error` and `index` attributes of
    // the other conversion overflows.
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        raise_fault(Fault::overflow, FaultSource::conversion, -1, "conversion");
        return false;
    }
    return take(f48_try_from_double(d), out, "conversion");
}

// Blanks, tabs and newlines are trimmed at both ends, then from_chars must use up what is left: "
// 1.5\n" is read as 1.5, while "1.5x" stops at the x and is a ValueError. The UTF-8 buffer belongs
// to the str object and must not be freed.
bool from_text(PyObject* o, Float48& out) {
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(o, &length);
    if (text == nullptr) return false;
    const char* first = text;
    const char* last = text + length;
    while (first < last && (*first == ' ' || *first == '\t' || *first == '\n'))
        ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\n'))
        --last;
    Float48 v{};
    const auto [ptr, ec] = from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) {
        raise_fault(Fault::overflow, FaultSource::conversion, -1, "conversion");
        return false;
    }
    if (ec != std::errc{} || ptr != last) {
        PyErr_Format(PyExc_ValueError, "could not convert string to float48: %R", o);
        return false;
    }
    out = v;
    return true;
}

} // namespace

// Converts one Python or NumPy value, returning false with an exception set and `out` unchanged on
// failure. The order of the tests matters, since some of these types are subclasses of others.
bool float48_from_object(PyObject* o, Float48& out) {
    if (is_float48_scalar(o)) {
        out = reinterpret_cast<Float48Scalar*>(o)->value;
        return true;
    }
    // np.float64 is a subclass of the Python float and is taken here; a Python bool is likewise
    // taken as an int on the next line.
    if (PyFloat_Check(o)) return take(f48_try_from_double(PyFloat_AS_DOUBLE(o)), out, "conversion");
    if (PyLong_Check(o)) return from_python_int(o, out);
    if (PyUnicode_Check(o)) return from_text(o, out);
#if LDBL_MANT_DIG == 64
    if (PyArray_IsScalar(o, LongDouble)) {
        const long double v = PyArrayScalar_VAL(o, LongDouble);
        Float80 f{};
        // An x87 long double holds its value in the first 10 bytes, the rest being padding. It is
        // narrowed from those directly, without a rounding to double in between.
        std::memcpy(&f, &v, 10);
        return take(f80_try_to_f48(f), out, "conversion");
    }
#endif
    if (PyArray_IsScalar(o, Integer) || PyArray_IsScalar(o, Bool)) {
        PyObject* n = PyNumber_Index(o);
        if (n == nullptr) return false;
        const bool ok = from_python_int(n, out);
        Py_DECREF(n);
        return ok;
    }
    // The other NumPy reals are doubles exactly.
    if (PyArray_IsScalar(o, Half) || PyArray_IsScalar(o, Float) || PyArray_IsScalar(o, Double)) {
        const double d = PyFloat_AsDouble(o);
        if (d == -1.0 && PyErr_Occurred()) return false;
        return take(f48_try_from_double(d), out, "conversion");
    }
    // A zero-dimensional array counts as its one element, which comes back as a new reference and
    // goes through the same tests again. Arrays with dimensions fall through to the TypeError.
    if (PyArray_Check(o) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(o)) == 0) {
        PyObject* item = PyArray_ToScalar(PyArray_DATA(reinterpret_cast<PyArrayObject*>(o)),
                                          reinterpret_cast<PyArrayObject*>(o));
        if (item == nullptr) return false;
        const bool ok = float48_from_object(item, out);
        Py_DECREF(item);
        return ok;
    }
    PyErr_Format(PyExc_TypeError, "float48 cannot be made from %.200s", Py_TYPE(o)->tp_name);
    return false;
}

namespace {

Float48 value_of(PyObject* o) {
    return reinterpret_cast<Float48Scalar*>(o)->value;
}

PyObject* scalar_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    if (kwargs != nullptr && PyDict_Size(kwargs) != 0) {
        PyErr_SetString(PyExc_TypeError, "float48() takes no keyword arguments");
        return nullptr;
    }
    PyObject* arg = nullptr;
    if (!PyArg_UnpackTuple(args, "float48", 0, 1, &arg)) return nullptr;
    if (arg == nullptr) return new_scalar(Float48{});
    // An array with dimensions gives a float48 array, not a scalar; the cast takes over the
    // reference to the descriptor.
    if (PyArray_Check(arg) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(arg)) > 0) {
        return PyArray_CastToType(reinterpret_cast<PyArrayObject*>(arg),
                                  PyArray_DescrFromType(float48_type_num), 0);
    }
    Float48 v{};
    if (!float48_from_object(arg, v)) return nullptr;
    return new_scalar(v);
}

// No error check follows to_chars: the buffer length has to cover the longest text of a float48.
// The text is not NUL-terminated, so its end comes from result.ptr.
std::string shortest(Float48 v) {
    char text[f48_chars_max_length];
    const auto result = to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

PyObject* scalar_str(PyObject* self) {
    const std::string text = shortest(value_of(self));
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The same shortest text, as NumPy prints the elements of an array with it:
// numcon.float48(repr(x)) reads it back to the same value (float48('0.1') is
// the float48 nearest 0.1, which float48(0.1), through a double, need not be).
PyObject* scalar_repr(PyObject* self) {
    return scalar_str(self);
}

// Hashes the equal double, so float48(1), 1.0 and 1 share a hash and find the same dictionary
// entry, as their equality requires.
Py_hash_t scalar_hash(PyObject* self) {
    PyObject* f = PyFloat_FromDouble(f48_to_double(value_of(self)));
    if (f == nullptr) return -1;
    const Py_hash_t h = PyObject_Hash(f);
    Py_DECREF(f);
    return h;
}

// An operand that keeps the arithmetic in float48: a float48 scalar or a
// Python number. 1: converted; 0: not such an operand; -1: an exception.
int as_operand(PyObject* o, Float48& v) {
    if (is_float48_scalar(o)) {
        v = value_of(o);
        return 1;
    }
    // The exact checks turn away np.float64, a float subclass, which therefore takes the array
    // road. bool needs its own test because it is a subclass of int.
    if (PyFloat_CheckExact(o) || PyLong_CheckExact(o) || PyBool_Check(o))
        return float48_from_object(o, v) ? 1 : -1;
    return 0;
}

// Python calls a number slot for either side, so 2 - x arrives with a = 2 and b = x; both are
// tested and their order is kept. A Python number that does not fit float48 raises here and does
// not fall back to the array road.
template <F48Result (*op)(Float48, Float48)>
PyObject* binary(PyObject* a, PyObject* b, binaryfunc array_op, const char* what) {
    Float48 x{}, y{};
    const int ka = as_operand(a, x);
    if (ka < 0) return nullptr;
    // Once the first operand is refused the second need not be converted, so no conversion error
    // can preempt the array operation.
    const int kb = ka ? as_operand(b, y) : 0;
    if (kb < 0) return nullptr;
    if (ka && kb) {
        const F48Result r = op(x, y);
        if (r.fault != Fault::none) {
            raise_fault(r.fault, FaultSource::arithmetic, -1, what);
            return nullptr;
        }
        return new_scalar(r.value);
    }
    return array_op(a, b);
}

// The ndarray slot is looked up at each call, since PyArray_Type is reached through the API table
// that import_array fills.
PyObject* scalar_add(PyObject* a, PyObject* b) {
    return binary<f48_try_add>(a, b, PyArray_Type.tp_as_number->nb_add, "add");
}
PyObject* scalar_subtract(PyObject* a, PyObject* b) {
    return binary<f48_try_sub>(a, b, PyArray_Type.tp_as_number->nb_subtract, "subtract");
}
PyObject* scalar_multiply(PyObject* a, PyObject* b) {
    return binary<f48_try_mul>(a, b, PyArray_Type.tp_as_number->nb_multiply, "multiply");
}
PyObject* scalar_divide(PyObject* a, PyObject* b) {
    return binary<f48_try_div>(a, b, PyArray_Type.tp_as_number->nb_true_divide, "divide");
}
PyObject* scalar_negative(PyObject* self) {
    return new_scalar(-value_of(self));
}
PyObject* scalar_positive(PyObject* self) {
    return new_scalar(+value_of(self));
}
PyObject* scalar_absolute(PyObject* self) {
    return new_scalar(f48_abs(value_of(self)));
}
// Looks at the first byte alone, which relies on zero being the one value where that byte is 0.
int scalar_bool(PyObject* self) {
    return value_of(self).bytes[0] != 0;
}
PyObject* scalar_float(PyObject* self) {
    return PyFloat_FromDouble(f48_to_double(value_of(self)));
}
// Truncates toward zero: 2.75 gives 2 and -2.75 gives -2. With no NaN or infinity in float48,
// PyLong_FromDouble has no value to refuse.
PyObject* scalar_int(PyObject* self) {
    return PyLong_FromDouble(f48_to_double(value_of(self)));
}

// By value, exactly: against a Python number through the exact double (Python
// compares a float and an int exactly), so that x == float(x) and equal values
// hash equal.
PyObject* scalar_richcompare(PyObject* a, PyObject* b, int op) {
    if (is_float48_scalar(a) && is_float48_scalar(b)) {
        const auto c = value_of(a) <=> value_of(b);
        bool r = false;
        switch (op) {
        case Py_LT: r = c < 0; break;
        case Py_LE: r = c <= 0; break;
        case Py_EQ: r = c == 0; break;
        case Py_NE: r = c != 0; break;
        case Py_GT: r = c > 0; break;
        case Py_GE: r = c >= 0; break;
        }
        return PyBool_FromLong(r);
    }
    // The Python number is not narrowed here, unlike in arithmetic, so comparing with NaN or 1e300
    // raises nothing. float48('0.1') == 0.1 is False, as 40 bits cannot hold that double. With the
    // number on the left, Python calls this again with the operands swapped and the operator
    // mirrored.
    if (is_float48_scalar(a) &&
        (PyFloat_CheckExact(b) || PyLong_CheckExact(b) || PyBool_Check(b))) {
        PyObject* f = PyFloat_FromDouble(f48_to_double(value_of(a)));
        if (f == nullptr) return nullptr;
        PyObject* r = PyObject_RichCompare(f, b, op);
        Py_DECREF(f);
        return r;
    }
    return PyGenericArrType_Type.tp_richcompare(a, b, op);
}

// Pickles as a call of float48 on the shortest text, so unpickling depends on from_text reading
// that text back to the same value. The N format hands over the reference to `text`.
PyObject* scalar_reduce(PyObject* self, PyObject*) {
    PyObject* text = scalar_str(self);
    if (text == nullptr) return nullptr;
    return Py_BuildValue("O(N)", reinterpret_cast<PyObject*>(&float48_scalar_type), text);
}

PyNumberMethods scalar_number = {};
PyMethodDef scalar_methods[] = {
    {"__reduce__", scalar_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

bool register_scalar_type(PyObject* module) {
    // Number slots left null, such as power, are inherited from numpy.generic by PyType_Ready.
    scalar_number.nb_add = scalar_add;
    scalar_number.nb_subtract = scalar_subtract;
    scalar_number.nb_multiply = scalar_multiply;
    scalar_number.nb_true_divide = scalar_divide;
    scalar_number.nb_negative = scalar_negative;
    scalar_number.nb_positive = scalar_positive;
    scalar_number.nb_absolute = scalar_absolute;
    scalar_number.nb_bool = scalar_bool;
    scalar_number.nb_float = scalar_float;
    scalar_number.nb_int = scalar_int;

    PyTypeObject& t = float48_scalar_type;
    // The zeroed static object starts with a count of 0, where a static initializer would have
    // given it 1.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
    t.tp_name = "numcon.float48";
    t.tp_basicsize = sizeof(Float48Scalar);
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t.tp_doc = "The 6-byte real of numcon: 40 significant bits, an 8-bit exponent, one zero, "
               "no infinity and no NaN.";
    // This address also comes from NumPy's API table, so it can be taken only after import_array
    // has run.
    t.tp_base = &PyGenericArrType_Type;
    t.tp_new = scalar_new;
    t.tp_repr = scalar_repr;
    t.tp_str = scalar_str;
    // Hash and comparison must be set together: a type that defines tp_richcompare without tp_hash
    // does not inherit a hash.
    t.tp_hash = scalar_hash;
    t.tp_richcompare = scalar_richcompare;
    t.tp_as_number = &scalar_number;
    t.tp_methods = scalar_methods;
    if (PyType_Ready(&t) < 0) return false;
    // PyModule_AddObject takes over one reference when it succeeds; the extra one keeps the static
    // type's own count.
    Py_INCREF(&t);
    return PyModule_AddObject(module, "float48", reinterpret_cast<PyObject*>(&t)) == 0;
}

} // namespace numcon::python
