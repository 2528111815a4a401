// SPDX-License-Identifier: MIT
// The float48 dtype: item size 6, alignment 1, the record's bytes as they are
// stored, registered with NumPy as a user type (PyArray_RegisterDataType), with
// the element functions NumPy calls for indexing, copying, sorting and fill.
#include "float48_py.hpp"

#include <charconv>

namespace numcon::python {

int float48_type_num = -1;

namespace {

PyArray_ArrFuncs arrfuncs;

// NumPy 2 registers a user type from the layout of NumPy 1's descriptor.
#if NPY_ABI_VERSION < 0x02000000
using DescrProto = PyArray_Descr;
#else
using DescrProto = PyArray_DescrProto;
#endif
DescrProto descr_proto;

PyObject* getitem(void* data, void*) {
    return new_scalar(load(static_cast<const char*>(data)));
}

int setitem(PyObject* item, void* data, void*) {
    Float48 v{};
    if (!float48_from_object(item, v)) return -1;
    store(static_cast<char*>(data), v);
    return 0;
}

// A record has no byte order to swap: its layout is fixed.
void copyswapn(void* dst, npy_intp dstride, void* src, npy_intp sstride, npy_intp n, int, void*) {
    if (src == nullptr) return;
    char* d = static_cast<char*>(dst);
    const char* s = static_cast<const char*>(src);
    if (dstride == sizeof(Float48) && sstride == sizeof(Float48)) {
        std::memmove(d, s, static_cast<size_t>(n) * sizeof(Float48));
        return;
    }
    for (npy_intp i = 0; i < n; ++i, d += dstride, s += sstride)
        std::memmove(d, s, sizeof(Float48));
}

void copyswap(void* dst, void* src, int, void*) {
    if (src != nullptr) std::memmove(dst, src, sizeof(Float48));
}

int compare(const void* a, const void* b, void*) {
    const auto c = load(static_cast<const char*>(a)) <=> load(static_cast<const char*>(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

template <bool max> int arg_extreme(void* data, npy_intp n, npy_intp* index, void*) {
    const char* p = static_cast<const char*>(data);
    Float48 best = load(p);
    *index = 0;
    for (npy_intp i = 1; i < n; ++i) {
        const Float48 v = load(p + i * sizeof(Float48));
        if (max ? v > best : v < best) {
            best = v;
            *index = i;
        }
    }
    return 0;
}

npy_bool nonzero(void* data, void*) {
    return static_cast<const char*>(data)[0] != 0;
}

// np.arange and the like: start + i * delta, each step in float48.
int fill(void* buffer, npy_intp length, void*) {
    char* p = static_cast<char*>(buffer);
    if (length < 2) return 0;
    const Float48 start = load(p);
    const F48Result delta = f48_try_sub(load(p + sizeof(Float48)), start);
    if (delta.fault != Fault::none) {
        raise_fault(delta.fault, FaultSource::arithmetic, 1, "fill");
        return -1;
    }
    for (npy_intp i = 2; i < length; ++i) {
        const F48Result step = f48_try_from_int64(i);
        F48Result r = f48_try_mul(step.value, delta.value);
        if (r.fault == Fault::none) r = f48_try_add(start, r.value);
        if (step.fault != Fault::none || r.fault != Fault::none) {
            raise_fault(r.fault != Fault::none ? r.fault : step.fault, FaultSource::arithmetic, i,
                        "fill");
            return -1;
        }
        store(p + i * sizeof(Float48), r.value);
    }
    return 0;
}

int fillwithscalar(void* buffer, npy_intp length, void* value, void*) {
    char* p = static_cast<char*>(buffer);
    for (npy_intp i = 0; i < length; ++i)
        std::memcpy(p + i * sizeof(Float48), value, sizeof(Float48));
    return 0;
}

// np.dot: the products summed in order, each operation in float48.
void dot(void* a, npy_intp astride, void* b, npy_intp bstride, void* out, npy_intp n, void*) {
    const char* pa = static_cast<const char*>(a);
    const char* pb = static_cast<const char*>(b);
    Float48 sum{};
    for (npy_intp i = 0; i < n; ++i, pa += astride, pb += bstride) {
        F48Result r = f48_try_mul(load(pa), load(pb));
        if (r.fault == Fault::none) r = f48_try_add(sum, r.value);
        if (r.fault != Fault::none) {
            raise_fault(r.fault, FaultSource::arithmetic, i, "dot");
            return;
        }
        sum = r.value;
    }
    store(static_cast<char*>(out), sum);
}

// Text such as np.fromstring(..., sep=" ") reads: from_chars.
int fromstr(char* text, void* out, char** end, PyArray_Descr*) {
    const char* first = text;
    while (*first == ' ' || *first == '\t' || *first == '\n')
        ++first;
    const char* last = first;
    while (*last != '\0' && *last != ' ' && *last != '\t' && *last != '\n' && *last != ',')
        ++last;
    Float48 v{};
    const auto [ptr, ec] = from_chars(first, last, v);
    if (ec != std::errc{}) return -1;
    store(static_cast<char*>(out), v);
    if (end != nullptr) *end = const_cast<char*>(ptr);
    return 0;
}

} // namespace

bool register_dtype() {
    PyArray_InitArrFuncs(&arrfuncs);
    arrfuncs.getitem = getitem;
    arrfuncs.setitem = setitem;
    arrfuncs.copyswapn = copyswapn;
    arrfuncs.copyswap = copyswap;
    arrfuncs.compare = compare;
    arrfuncs.argmax = arg_extreme<true>;
    arrfuncs.argmin = arg_extreme<false>;
    arrfuncs.nonzero = nonzero;
    arrfuncs.fill = fill;
    arrfuncs.fillwithscalar = fillwithscalar;
    arrfuncs.dotfunc = dot;
    arrfuncs.fromstr = fromstr;

    Py_SET_TYPE(&descr_proto, &PyArrayDescr_Type);
    descr_proto.typeobj = &float48_scalar_type;
    // 'V' as for the other number types added from outside NumPy: NumPy's own
    // code takes kind 'f' for one of its built-in floats.
    descr_proto.kind = 'V';
    descr_proto.type = 'r';
    descr_proto.byteorder = '|';
    // The element functions raise Python exceptions: NumPy keeps the GIL for
    // them and looks for the exception after each loop.
    descr_proto.flags = NPY_NEEDS_PYAPI | NPY_USE_GETITEM | NPY_USE_SETITEM;
    descr_proto.type_num = 0;
    descr_proto.elsize = sizeof(Float48);
    descr_proto.alignment = 1;
    descr_proto.subarray = nullptr;
    descr_proto.fields = nullptr;
    descr_proto.names = nullptr;
    descr_proto.f = &arrfuncs;
    descr_proto.metadata = nullptr;
    descr_proto.c_metadata = nullptr;
    descr_proto.hash = -1;

    float48_type_num = PyArray_RegisterDataType(&descr_proto);
    if (float48_type_num < 0) return false;
    PyArray_Descr* descr = PyArray_DescrFromType(float48_type_num);
    if (descr == nullptr) return false;
    const int r = PyDict_SetItemString(float48_scalar_type.tp_dict, "dtype",
                                       reinterpret_cast<PyObject*>(descr));
    Py_DECREF(descr);
    return r == 0;
}

} // namespace numcon::python
