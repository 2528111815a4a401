// SPDX-License-Identifier: MIT
// NumPy 2 only: the casts float48 <-> float64 and float32 as NumPy 2's
// ArrayMethods that take unaligned data, in place of the element functions
// of casts.cpp for these four.
//
// Why: NumPy takes an item whose size is no power of two (6) for one that is
// never aligned, and runs every cast registered with PyArray_RegisterCastFunc
// through its unaligned path: the records copied into a buffer 128 at a time,
// cast, the results copied out of another (memmove a third of the samples of
// perf record over np.copyto into a float64 array). a.astype(np.float64) on
// 10^7 records took 15.6 ms so, with the element function already calling
// f48_to_doubles, against 7.8 ms for f48conv decode on the same file; as a
// method with NPY_METH_SUPPORTS_UNALIGNED, which NumPy hands the records where
// they are (one call for a whole contiguous array), 6.8 ms
// (bench/python_bench.py, NumPy 2.4.6; docs/python.md).
//
// NumPy 2's interface has no call that adds a cast to a DType made by
// PyArray_RegisterDataType; it takes casts only with the description of a new
// DType, and registers each cast in its list under the DTypes the cast names.
// So the casts come with a DType of their own, `_Float48Casts`, which holds
// nothing and is never an array's. A cast once looked up stays: these are
// registered before any is used. Should NumPy refuse them, the module keeps
// the casts of casts.cpp, which give the same values more slowly.
#define NPY_TARGET_VERSION NPY_2_0_API_VERSION
#include "float48_py.hpp"

namespace numcon::python {

namespace {

// NumPy's names for the description of an ArrayMethod and of a DType, and
// the call that makes a DType from its description: here once, and the code
// below in its own words.
using MethodDescription = PyArrayMethod_Spec;
using DTypeDescription = PyArrayDTypeMeta_Spec;
int make_dtype(PyArray_DTypeMeta* dtype, DTypeDescription* description) {
    return PyArrayInitDTypeMeta_FromSpec(dtype, description);
}

// The elements a cast has done before this call, for the index of a fault:
// NumPy calls one loop of a cast once for each run of elements it walks as
// one (each inner row, each buffer of a ufunc).
struct Progress {
    NpyAuxData base;
    npy_intp done;
};

void progress_free(NpyAuxData* data) {
    PyMem_Free(data);
}
NpyAuxData* progress_clone(NpyAuxData* data) {
    auto* copy = static_cast<Progress*>(PyMem_Malloc(sizeof(Progress)));
    if (copy != nullptr) std::memcpy(copy, data, sizeof(Progress));
    return reinterpret_cast<NpyAuxData*>(copy);
}

NPY_CASTING resolve(PyArrayMethodObject_tag*, PyArray_DTypeMeta* const dtypes[],
                    PyArray_Descr* const given[], PyArray_Descr* loop[], npy_intp*,
                    NPY_CASTING casting) {
    for (int i = 0; i < 2; ++i) {
        if (given[i] == nullptr) {
            loop[i] = PyArray_DescrFromType(dtypes[i]->type_num);
        } else if (PyArray_ISNBO(given[i]->byteorder)) {
            Py_INCREF(given[i]);
            loop[i] = given[i];
        } else {
            // NumPy adds the byte swap as a step of its own.
            loop[i] = PyArray_DescrNewByteorder(given[i], NPY_NATIVE);
        }
        if (loop[i] == nullptr) {
            if (i == 1) Py_DECREF(loop[0]);
            return static_cast<NPY_CASTING>(-1);
        }
    }
    return casting;
}
template <NPY_CASTING casting>
NPY_CASTING resolve_as(PyArrayMethodObject_tag* method, PyArray_DTypeMeta* const dtypes[],
                       PyArray_Descr* const given[], PyArray_Descr* loop[], npy_intp* offset) {
    return resolve(method, dtypes, given, loop, offset, casting);
}

// --- from float48: no faults ---

int to_double(PyArrayMethod_Context*, char* const data[], const npy_intp n[],
              const npy_intp strides[], NpyAuxData*) {
    const char* s = data[0];
    char* d = data[1];
    if (strides[0] >= npy_intp{sizeof(Float48)} && strides[1] == npy_intp{sizeof(double)}) {
        f48_to_doubles(s, static_cast<size_t>(strides[0]), static_cast<size_t>(n[0]), d);
        return 0;
    }
    for (npy_intp i = 0; i < n[0]; ++i, s += strides[0], d += strides[1]) {
        const double v = f48_to_double(load(s));
        std::memcpy(d, &v, sizeof v);
    }
    return 0;
}

int to_float(PyArrayMethod_Context*, char* const data[], const npy_intp n[],
             const npy_intp strides[], NpyAuxData*) {
    const char* s = data[0];
    char* d = data[1];
    if (strides[0] >= npy_intp{sizeof(Float48)}) {
        f48_to_floats(s, strides[0], n[0], d, strides[1]);
        return 0;
    }
    for (npy_intp i = 0; i < n[0]; ++i, s += strides[0], d += strides[1]) {
        const float v = static_cast<float>(f48_to_double(load(s)));
        std::memcpy(d, &v, sizeof v);
    }
    return 0;
}

// --- into float48: the narrowing, a fault raised with its index ---

template <typename T>
int from_real(PyArrayMethod_Context*, char* const data[], const npy_intp n[],
              const npy_intp strides[], NpyAuxData* auxdata) {
    Progress& progress = *reinterpret_cast<Progress*>(auxdata);
    const char* s = data[0];
    char* d = data[1];
    for (npy_intp i = 0; i < n[0]; ++i, s += strides[0], d += strides[1]) {
        T v;
        std::memcpy(&v, s, sizeof v);
        const F48Result r = f48_try_from_double(static_cast<double>(v));
        if (r.fault != Fault::none) [[unlikely]] {
            // The method runs without the GIL.
            const PyGILState_STATE state = PyGILState_Ensure();
            raise_fault(r.fault, FaultSource::conversion, progress.done + i, "conversion");
            PyGILState_Release(state);
            return -1;
        }
        store(d, r.value);
    }
    progress.done += n[0];
    return 0;
}

template <typename T>
int from_real_loop(PyArrayMethod_Context*, int, int, const npy_intp*,
                   PyArrayMethod_StridedLoop** loop, NpyAuxData** auxdata,
                   NPY_ARRAYMETHOD_FLAGS* flags) {
    auto* progress = static_cast<Progress*>(PyMem_Calloc(1, sizeof(Progress)));
    if (progress == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    progress->base.free = progress_free;
    progress->base.clone = progress_clone;
    *loop = from_real<T>;
    *auxdata = reinterpret_cast<NpyAuxData*>(progress);
    *flags = static_cast<NPY_ARRAYMETHOD_FLAGS>(0);
    return 0;
}

// --- the DType that carries the casts ---

// Its scalar type, which NumPy requires and nothing makes.
PyTypeObject carrier_scalar_type{};
PyArray_DTypeMeta carrier_dtype{};

PyObject* carrier_repr(PyObject*) {
    return PyUnicode_FromString("_Float48Casts()");
}
int carrier_setitem(PyArray_Descr*, PyObject*, char*) {
    PyErr_SetString(PyExc_TypeError, "_Float48Casts holds no values");
    return -1;
}
PyObject* carrier_getitem(PyArray_Descr*, char*) {
    PyErr_SetString(PyExc_TypeError, "_Float48Casts holds no values");
    return nullptr;
}
PyArray_Descr* carrier_canonical(PyArray_Descr* descr) {
    Py_INCREF(descr);
    return descr;
}
int carrier_copy(PyArrayMethod_Context*, char* const[], const npy_intp[], const npy_intp[],
                 NpyAuxData*) {
    PyGILState_STATE state = PyGILState_Ensure();
    PyErr_SetString(PyExc_TypeError, "_Float48Casts holds no values");
    PyGILState_Release(state);
    return -1;
}

bool note_unaligned_casts(PyObject* module, bool taken) {
    PyObject* value = taken ? Py_True : Py_False;
    Py_INCREF(value);
    if (PyModule_AddObject(module, "_unaligned_casts", value) == 0) return true;
    Py_DECREF(value);
    return false;
}

} // namespace

bool register_unaligned_casts(PyObject* module) {
    if (PyArray_RUNTIME_VERSION < NPY_2_0_API_VERSION) return note_unaligned_casts(module, false);

    PyArray_Descr* descr = PyArray_DescrFromType(float48_type_num);
    if (descr == nullptr) return false;
    PyArray_DTypeMeta* float48 = NPY_DTYPE(descr);
    Py_DECREF(descr); // the class lives as long as the registered type

    Py_SET_REFCNT(&carrier_scalar_type, 1);
    Py_SET_TYPE(&carrier_scalar_type, &PyType_Type);
    carrier_scalar_type.tp_name = "numcon._float48._Float48CastsScalar";
    carrier_scalar_type.tp_basicsize = sizeof(PyObject);
    carrier_scalar_type.tp_flags = Py_TPFLAGS_DEFAULT;
    if (PyType_Ready(&carrier_scalar_type) < 0) return false;

    PyTypeObject* type = &carrier_dtype.super.ht_type;
    Py_SET_REFCNT(type, 1);
    Py_SET_TYPE(type, &PyArrayDTypeMeta_Type);
    type->tp_name = "numcon._float48._Float48Casts";
    type->tp_basicsize = sizeof(PyArray_Descr);
    type->tp_flags = Py_TPFLAGS_DEFAULT;
    type->tp_base = &PyArrayDescr_Type;
    type->tp_repr = carrier_repr;
    type->tp_str = carrier_repr;
    if (PyType_Ready(type) < 0) return false;

    constexpr auto unaligned = NPY_METH_SUPPORTS_UNALIGNED;
    constexpr auto no_fp_errors = static_cast<NPY_ARRAYMETHOD_FLAGS>(
        NPY_METH_SUPPORTS_UNALIGNED | NPY_METH_NO_FLOATINGPOINT_ERRORS);

    PyArray_DTypeMeta* within_dtypes[2] = {nullptr, nullptr};
    PyType_Slot within_slots[] = {
        {NPY_METH_strided_loop, reinterpret_cast<void*>(carrier_copy)},
        {NPY_METH_unaligned_strided_loop, reinterpret_cast<void*>(carrier_copy)},
        {0, nullptr}};
    MethodDescription within = {"_float48_casts_copy", 1,           1, NPY_NO_CASTING, unaligned,
                                within_dtypes,         within_slots};

    PyArray_DTypeMeta* to_double_dtypes[2] = {float48, &PyArray_DoubleDType};
    PyType_Slot to_double_slots[] = {
        {NPY_METH_resolve_descriptors, reinterpret_cast<void*>(resolve_as<NPY_SAFE_CASTING>)},
        {NPY_METH_strided_loop, reinterpret_cast<void*>(to_double)},
        {NPY_METH_unaligned_strided_loop, reinterpret_cast<void*>(to_double)},
        {0, nullptr}};
    MethodDescription to_double_cast = {
        "float48_to_float64", 1, 1, NPY_SAFE_CASTING, no_fp_errors, to_double_dtypes,
        to_double_slots};

    // static_cast<float> of a double below float32's range raises the
    // underflow flag, as NumPy's own narrowing does: NumPy looks at it.
    PyArray_DTypeMeta* to_float_dtypes[2] = {float48, &PyArray_FloatDType};
    PyType_Slot to_float_slots[] = {
        {NPY_METH_resolve_descriptors, reinterpret_cast<void*>(resolve_as<NPY_UNSAFE_CASTING>)},
        {NPY_METH_strided_loop, reinterpret_cast<void*>(to_float)},
        {NPY_METH_unaligned_strided_loop, reinterpret_cast<void*>(to_float)},
        {0, nullptr}};
    MethodDescription to_float_cast = {
        "float48_to_float32", 1, 1, NPY_UNSAFE_CASTING, unaligned, to_float_dtypes, to_float_slots};

    PyArray_DTypeMeta* from_double_dtypes[2] = {&PyArray_DoubleDType, float48};
    PyType_Slot from_double_slots[] = {
        {NPY_METH_resolve_descriptors, reinterpret_cast<void*>(resolve_as<NPY_SAME_KIND_CASTING>)},
        {NPY_METH_get_loop, reinterpret_cast<void*>(from_real_loop<double>)},
        {0, nullptr}};
    MethodDescription from_double_cast = {"float64_to_float48",  1,         1,
                                          NPY_SAME_KIND_CASTING, unaligned, from_double_dtypes,
                                          from_double_slots};

    PyArray_DTypeMeta* from_float_dtypes[2] = {&PyArray_FloatDType, float48};
    PyType_Slot from_float_slots[] = {
        {NPY_METH_resolve_descriptors, reinterpret_cast<void*>(resolve_as<NPY_SAME_KIND_CASTING>)},
        {NPY_METH_get_loop, reinterpret_cast<void*>(from_real_loop<float>)},
        {0, nullptr}};
    MethodDescription from_float_cast = {"float32_to_float48",  1,         1,
                                         NPY_SAME_KIND_CASTING, unaligned, from_float_dtypes,
                                         from_float_slots};

    MethodDescription* casts[] = {&within,           &to_double_cast,  &to_float_cast,
                                  &from_double_cast, &from_float_cast, nullptr};
    PyType_Slot dtype_slots[] = {
        {NPY_DT_setitem, reinterpret_cast<void*>(carrier_setitem)},
        {NPY_DT_getitem, reinterpret_cast<void*>(carrier_getitem)},
        {NPY_DT_ensure_canonical, reinterpret_cast<void*>(carrier_canonical)},
        {0, nullptr}};
    DTypeDescription carrier = {&carrier_scalar_type, 0, casts, dtype_slots, nullptr};
    const bool taken = make_dtype(&carrier_dtype, &carrier) == 0;
    // Refused: the element functions of casts.cpp stay in use.
    if (!taken) PyErr_Clear();
    return note_unaligned_casts(module, taken);
}

} // namespace numcon::python
