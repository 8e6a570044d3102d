// What differs between the builds. All use the stable ABI of 3.12; 3.11 gets
// stand-ins for the calls it lacks, and keeps an instance's data right after
// the header. abi3t may run without the GIL, so it counts borrows atomically.
#pragma once

#include <Python.h>

#include <atomic>

#if PY_VERSION_HEX < 0x030C0000
inline PyObject* PyErr_GetRaisedException() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    Py_DECREF(type);
    Py_XDECREF(traceback);
    return value;
}
inline void PyErr_SetRaisedException(PyObject* exception) {
    PyErr_Restore(Py_NewRef(Py_TYPE(exception)), exception, PyException_GetTraceback(exception));
}
inline void* PyObject_GetTypeData(PyObject* self, PyTypeObject*) {
    return reinterpret_cast<char*>(self) + sizeof(PyObject);
}
#endif

namespace norvel::py {

// The basicsize for instances holding `Data`: negative, past the header, from 3.12.
#if PY_VERSION_HEX >= 0x030C0000
template <typename Data>
constexpr int basic_size = -static_cast<int>(sizeof(Data));
#else
template <typename Data>
constexpr int basic_size = static_cast<int>(sizeof(PyObject) + sizeof(Data));
#endif

#ifdef Py_GIL_DISABLED
using BorrowCount = std::atomic<Py_ssize_t>;
#else
using BorrowCount = Py_ssize_t;  // guarded by the GIL
#endif

}  // namespace norvel::py
