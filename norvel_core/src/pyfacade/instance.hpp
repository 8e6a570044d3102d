// Instances and their classes (traits as in api.hpp): the layout of an instance,
// the shared borrow of its value, its creation and destruction, and its heap type.
#pragma once

#include <Python.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pyfacade/abi.hpp"
#include "pyfacade/errors.hpp"
#include "pyfacade/ref.hpp"

namespace norvel::py {

// The wrapped core value, and the count of shared borrows active on it.
template <typename Value>
struct Instance {
    Value value;
    BorrowCount borrows;
};

template <typename Cls>
Instance<typename Cls::Value>* instance_of(PyObject* self) noexcept {
    return static_cast<Instance<typename Cls::Value>*>(PyObject_GetTypeData(self, Cls::cached));
}

[[noreturn]] void fail_receiver(PyObject* receiver, std::string_view cls);

template <typename Cls>
class SharedBorrow {
public:
    explicit SharedBorrow(PyObject* self) {
        // The class exists once any instance does; only subtypes need the full check.
        if (self == nullptr || (Py_TYPE(self) != Cls::cached &&
                                !PyType_IsSubtype(Py_TYPE(self), Cls::type()))) [[unlikely]] {
            fail_receiver(self, Cls::name);
        }
        instance_ = instance_of<Cls>(self);
        hold_ = Ref::borrow(self);
        ++instance_->borrows;
    }
    ~SharedBorrow() { --instance_->borrows; }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

    const typename Cls::Value& value() const noexcept { return instance_->value; }

private:
    Instance<typename Cls::Value>* instance_ = nullptr;
    Ref hold_;
};

// A new instance of `type` owning `value`. Allocation goes through the
// class's own tp_alloc; on failure `value` dies with this frame.
template <typename Cls>
Ref new_instance(PyTypeObject* type, typename Cls::Value&& value) {
    static_assert(std::is_nothrow_move_constructible_v<typename Cls::Value>);
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    Ref object = check(alloc(type, 0));
    auto* instance = instance_of<Cls>(object.get());
    std::construct_at(&instance->value, std::move(value));
    instance->borrows = 0;
    return object;
}

template <typename Cls>
void deallocate(PyObject* self) noexcept {
    // An instance of a heap type holds a reference to its class.
    Ref type = Ref::steal(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    try {
        std::destroy_at(&instance_of<Cls>(self)->value);
    } catch (...) {
        report_unraisable_current_exception();
    }
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(Py_TYPE(self), Py_tp_free));
    free_slot(self);
}

// What sets one class apart; the name, layout and deallocator follow from its trait.
struct ClassSpec {
    const char* text_signature;  // null for a class without a constructor
    const char* doc;
    newfunc new_slot;  // null for a class without a constructor
    lenfunc length;    // null when the class has no __len__
    PyMethodDef* methods;
};

// Builds the heap type "builtins.<name>". The type and its documentation text
// live for the rest of the process.
PyTypeObject* create_type(const char* name, int basicsize, destructor dealloc,
                          const ClassSpec& spec);

template <typename Cls>
PyTypeObject* class_type(const ClassSpec& spec) {
    if (Cls::cached == nullptr) [[unlikely]] {
        Cls::cached = create_type(Cls::name.data(), basic_size<Instance<typename Cls::Value>>,
                                  &deallocate<Cls>, spec);
    }
    return Cls::cached;
}

}  // namespace norvel::py
