// Conversions at the edge: Python arguments into C++ values, and a body's
// result (a value or an error) into a Python object.
#pragma once

#include <Python.h>

#include <cstring>
#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "pyfacade/errors.hpp"
#include "pyfacade/ref.hpp"

namespace norvel::py {

// TypeError "'<type>' object cannot be converted to '<target>'".
[[noreturn]] void fail_conversion(PyObject* object, const char* target);

template <typename T>
struct From;

template <>
struct From<std::string_view> {
    // Borrows the str's cached UTF-8 form for the rest of the call.
    static std::string_view convert(PyObject* obj);
};

template <>
struct From<double> {
    static double convert(PyObject* obj) {
        // An exact float is read directly: the protocol is not called for it.
        double value = PyFloat_AsDouble(obj);
        if (value == -1.0 && PyErr_Occurred()) [[unlikely]] {
            throw_pending();
        }
        return value;
    }
};

// A conversion's TypeError comes back as a new one naming the parameter.
[[noreturn]] void rethrow_for_argument(std::string_view parameter);

template <typename T>
T convert_argument(std::string_view parameter, PyObject* obj) {
    try {
        return From<T>::convert(obj);
    } catch (...) {
        rethrow_for_argument(parameter);  // a TypeError is renamed, anything else passes on
    }
}

inline Ref to_python(Ref object) { return object; }
inline Ref to_python(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
inline Ref to_python(double value) { return check(PyFloat_FromDouble(value)); }
// Always a new str, shared ones of one character or none from the decoder. The
// per-version builds copy ASCII past it, which saves the listings 15 %.
inline Ref to_python(std::string_view text) {
#ifndef Py_LIMITED_API
    // OR-ed over every byte: an early exit would mispredict at each name's end.
    unsigned char high = 0;
    for (const char c : text) high |= static_cast<unsigned char>(c);
    if (text.size() > 1 && high < 0x80) [[likely]] {
        Ref str = check(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
        std::memcpy(PyUnicode_1BYTE_DATA(str.get()), text.data(), text.size());
        return str;
    }
#endif
    return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
Ref to_python(const std::vector<std::string_view>& texts);

// How a body's error type reaches Python. The API that owns E specialises
// this with `[[noreturn]] static void fail(const E&)`, which throws a Failure;
// the boundary raises it like any other.
template <typename E>
struct ErrorToPython;

template <typename T, typename E>
Ref to_python(std::expected<T, E>&& result) {
    if (!result) [[unlikely]] {
        ErrorToPython<E>::fail(result.error());
    }
    return to_python(std::move(*result));
}

}  // namespace norvel::py
