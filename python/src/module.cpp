// SPDX-License-Identifier: MIT
// numcon._float48: registers the float48 scalar type, dtype, casts and ufunc
// loops with NumPy, and gives the Python side the library's text forms and
// limits.
#define NUMCON_FLOAT48_IMPORTS_NUMPY
#include "float48_py.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <numcon/text.hpp>

namespace numcon::python {

namespace {

// _text(a, width, decimals): the console's write of each element of the
// C-contiguous float48 array `a` (con_write_f48's text form and alignment),
// as (bytes, n): records of n characters (n >= width), each text right-aligned
// in the width.
PyObject* text(PyObject*, PyObject* args) {
    PyObject* object = nullptr;
    int width = 0, decimals = 0;
    if (!PyArg_ParseTuple(args, "Oii", &object, &width, &decimals)) return nullptr;
    if (width < 0 || width > std::numeric_limits<int16_t>::max() ||
        decimals < std::numeric_limits<int16_t>::min() ||
        decimals > std::numeric_limits<int16_t>::max()) {
        PyErr_SetString(PyExc_ValueError, "width or decimals out of range");
        return nullptr;
    }
    PyArray_Descr* descr = PyArray_DescrFromType(float48_type_num);
    PyArrayObject* a = reinterpret_cast<PyArrayObject*>(
        PyArray_FromAny(object, descr, 0, 0, NPY_ARRAY_C_CONTIGUOUS, nullptr));
    if (a == nullptr) return nullptr;
    const npy_intp n = PyArray_SIZE(a);
    const char* data = static_cast<const char*>(PyArray_DATA(a));
    const int16_t form = text_form_for_width(static_cast<int16_t>(width),
                                             static_cast<int16_t>(decimals), f48_exponent_overhead);
    std::vector<std::string> texts(static_cast<size_t>(n));
    size_t longest = static_cast<size_t>(width);
    for (npy_intp i = 0; i < n; ++i) {
        char buffer[f48_text_buffer_size];
        const size_t length = f48_to_text(buffer, load(data + 6 * i), form);
        texts[static_cast<size_t>(i)].assign(buffer, length);
        longest = std::max(longest, length);
    }
    Py_DECREF(a);
    // Each text after the blanks that bring it to the width, then the NULs
    // that NumPy's string types drop.
    std::string records(static_cast<size_t>(n) * longest, '\0');
    for (size_t i = 0; i < texts.size(); ++i) {
        const size_t blanks = texts[i].size() < static_cast<size_t>(width)
                                  ? static_cast<size_t>(width) - texts[i].size()
                                  : 0;
        records.replace(i * longest, blanks + texts[i].size(), std::string(blanks, ' ') + texts[i]);
    }
    return Py_BuildValue("(y#n)", records.data(), static_cast<Py_ssize_t>(records.size()),
                         static_cast<Py_ssize_t>(longest));
}

PyObject* bytes_of(Float48 v) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.bytes), sizeof v.bytes);
}

// _limits(): the records of max, lowest, min (the smallest positive) and
// epsilon, from std::numeric_limits<Float48>.
PyObject* limits(PyObject*, PyObject*) {
    using L = std::numeric_limits<Float48>;
    return Py_BuildValue("(NNNN)", bytes_of(L::max()), bytes_of(L::lowest()), bytes_of(L::min()),
                         bytes_of(L::epsilon()));
}

PyMethodDef methods[] = {
    {"_text", text, METH_VARARGS, nullptr},
    {"_limits", limits, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def{};

} // namespace

} // namespace numcon::python

PyMODINIT_FUNC PyInit__float48() {
    using namespace numcon::python;
    import_array();
    import_umath();
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (numpy == nullptr) return nullptr;
    module_def.m_base = PyModuleDef_HEAD_INIT;
    module_def.m_name = "_float48";
    module_def.m_doc = "float48 for NumPy: the dtype, its casts and ufuncs.";
    module_def.m_size = -1;
    module_def.m_methods = methods;
    PyObject* module = PyModule_Create(&module_def);
    if (module == nullptr || !register_scalar_type(module) || !register_dtype() ||
        !register_casts() || !register_unaligned_casts(module) || !register_ufuncs(numpy)) {
        Py_XDECREF(module);
        Py_DECREF(numpy);
        return nullptr;
    }
    Py_DECREF(numpy);
    return module;
}
