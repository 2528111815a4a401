// SPDX-License-Identifier: MIT
// What the parts of the float48 extension share: the NumPy C API (imported in
// module.cpp, declared here for the others), the scalar object, the type
// number NumPy gives the dtype, and the conversions of Python objects.
//
// Every value is computed by the numbers library through its fault-returning
// forms (<numcon/fault.hpp>, f48_try_from_double); a fault becomes a Python
// exception here and never reaches the library's run-time error.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Built against NumPy 2 headers, the module runs on NumPy 1.23 and later;
// casts_numpy2.cpp alone asks for NumPy 2's interface and calls it only when
// the NumPy it runs on has it.
#define NPY_NO_DEPRECATED_API NPY_1_23_API_VERSION
#ifndef NPY_TARGET_VERSION
#define NPY_TARGET_VERSION NPY_1_23_API_VERSION
#endif
#define PY_ARRAY_UNIQUE_SYMBOL numcon_float48_ARRAY_API
#define PY_UFUNC_UNIQUE_SYMBOL numcon_float48_UFUNC_API
#ifndef NUMCON_FLOAT48_IMPORTS_NUMPY
#define NO_IMPORT_ARRAY
#define NO_IMPORT_UFUNC
#endif
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <numcon/fault.hpp>
#include <numcon/float48.hpp>
#include <numcon/float80.hpp>

namespace numcon::python {

struct Float48Scalar {
    PyObject_HEAD Float48 value;
};

extern PyTypeObject float48_scalar_type;
// NumPy's type number of the dtype, set when it is registered.
extern int float48_type_num;

inline Float48 load(const char* p) {
    Float48 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(char* p, Float48 v) {
    std::memcpy(p, &v, sizeof v);
}

// float48 -> float32: the one rounding of the exact double, the doubles a
// block at a time from f48_to_doubles. `sstride` at least 6, as there.
inline void f48_to_floats(const char* s, npy_intp sstride, npy_intp n, char* d, npy_intp dstride) {
    double block[256];
    while (n > 0) {
        const npy_intp k = std::min<npy_intp>(n, std::size(block));
        f48_to_doubles(s, static_cast<size_t>(sstride), static_cast<size_t>(k), block);
        for (npy_intp i = 0; i < k; ++i) {
            const float f = static_cast<float>(block[i]);
            std::memcpy(d + i * dstride, &f, sizeof f);
        }
        s += k * sstride;
        d += k * dstride;
        n -= k;
    }
}

// An integer as the Float80 that holds it exactly, so that the library's one
// narrowing (f80_try_to_f48) rounds it as it rounds every other value.
inline Float80 f80_of_integer(uint64_t magnitude, bool negative) {
    if (magnitude == 0) return Float80{0, 0};
    const int shift = std::countl_zero(magnitude);
    return Float80{magnitude << shift,
                   static_cast<uint16_t>((negative ? 0x8000 : 0) | (16383 + 63 - shift))};
}
inline F48Result f48_try_from_int64(int64_t n) {
    if (n >= INT32_MIN && n <= INT32_MAX)
        return {f48_from_int(static_cast<int32_t>(n)), Fault::none};
    const bool negative = n < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    return f80_try_to_f48(f80_of_integer(magnitude, negative));
}
inline F48Result f48_try_from_uint64(uint64_t n) {
    if (n <= INT32_MAX) return {f48_from_int(static_cast<int32_t>(n)), Fault::none};
    return f80_try_to_f48(f80_of_integer(n, false));
}

inline bool is_float48_scalar(PyObject* o) {
    return PyObject_TypeCheck(o, &float48_scalar_type);
}
PyObject* new_scalar(Float48 v);

// The Python exception of a fault: ZeroDivisionError (200), OverflowError
// (205), FloatingPointError (207) from the arithmetic; a conversion's 207
// (NaN, an infinity) is a ValueError. `index` < 0: no element to name. The
// exception has the attributes `error` (the number) and `index`.
enum class FaultSource { arithmetic, conversion };
void raise_fault(Fault fault, FaultSource source, Py_ssize_t index, const char* what);

// The value of a Python object as a Float48: a float48 scalar, a Python or
// NumPy number (an integer exactly, then the type's narrowing), a decimal
// string (from_chars). False with an exception set when it is none of them
// or does not fit.
bool float48_from_object(PyObject* o, Float48& out);

// The parts' set-up, called once by the module: false with an exception set.
bool register_scalar_type(PyObject* module);
bool register_dtype();
bool register_casts();
// On NumPy 2, the casts between float48 and float64, float32 that take the
// records in place (casts_numpy2.cpp); sets module._unaligned_casts to whether
// NumPy took them.
bool register_unaligned_casts(PyObject* module);
bool register_ufuncs(PyObject* numpy);

} // namespace numcon::python
