// The module's entry point and the registration of everything it offers.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "pyfacade/api.hpp"
#include "pyfacade/convert.hpp"
#include "pyfacade/errors.hpp"
#include "pyfacade/ref.hpp"

namespace norvel::py {
namespace {

constexpr const char* kDoc =
    "The binding layer's module entry point for kestrova's native core. "
    "Wired as `kestrova._norvel_core`.";

#ifndef Py_TARGET_ABI3T
// Name, documentation, no state, methods, slots or hooks: single-phase initialisation.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_norvel_core", kDoc, 0, {}, {}, {}, {}, {}};
Ref new_module(PyObject*) { return check(PyModule_Create2(&module_def, PYTHON_API_VERSION)); }
#else
// abi3t has no module definition: the module is made here, named by its spec.
Ref new_module(PyObject* spec) {
    Ref module = check(PyModule_NewObject(check(PyObject_GetAttrString(spec, "name")).get()));
    if (PyModule_SetDocString(module.get(), kDoc) < 0) throw_pending();
    return module;
}
#endif

// The module keeps process-wide state for one interpreter only. That state dies
// when the interpreter is finalised, and the binding moves to an id none has.
constexpr std::int64_t kFinalised = -2;
std::atomic<std::int64_t> first_interpreter{-1};
void mark_finalised() { first_interpreter = kFinalised; }

// Write-once caches, filled by the first import and never freed.
PyObject* cached_module = nullptr;
PyObject* all_name = nullptr;
PyObject* dunder_name = nullptr;

PyObject* interned(PyObject*& slot, const char* text) {
    if (slot == nullptr) {
        slot = check(PyUnicode_InternFromString(text)).release();
    }
    return slot;
}

// The module's __all__ list, created when absent (borrowed by the returned Ref).
Ref all_list(PyObject* module) {
    PyObject* name = interned(all_name, "__all__");
    Ref all = Ref::steal(PyObject_GetAttr(module, name));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            throw_pending();
        }
        PyErr_Clear();
        all = check(PyList_New(0));
        if (PyObject_SetAttr(module, name, all.get()) < 0) {
            throw_pending();
        }
    }
    if (!PyList_Check(all.get())) {
        fail_conversion(all.get(), "PyList");
    }
    return all;
}

void add(PyObject* module, PyObject* name, PyObject* value) {
    Ref all = all_list(module);
    if (PyList_Append(all.get(), name) < 0 || PyObject_SetAttr(module, name, value) < 0) {
        throw_pending();
    }
}

template <typename Cls>
void add_class(PyObject* module) {
    Ref name = check(PyUnicode_FromString(Cls::name.data()));  // a literal: terminated
    add(module, name.get(), reinterpret_cast<PyObject*>(Cls::type()));
}

void add_function(PyObject* module, PyMethodDef* def) {
    Ref module_name = check(PyModule_GetNameObject(module));
    Ref function = check(PyCMethod_New(def, module, module_name.get(), nullptr));
    Ref name = check(PyObject_GetAttr(function.get(), interned(dunder_name, "__name__")));
    add(module, name.get(), function.get());
}

void register_contents(PyObject* module) {
    add_class<FormulasRegistryClass>(module);
    add_class<QuarkRegistryClass>(module);
    add_class<CKMMatrixClass>(module);
    add_function(module, &list_constants_def);
    add_function(module, &list_quarks_def);
    add_function(module, &get_constant_def);
    Ref version = check(PyUnicode_FromString(kVersion));
    Ref name = check(PyUnicode_FromString("__version__"));
    add(module, name.get(), version.get());
}

// `spec` is the import's module spec in the abi3t build, null otherwise.
Ref initialise(PyObject* spec) {
    std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) {
        throw_pending();
    }
    std::int64_t expected = -1;
    if (!first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        fail(PyExc_ImportError,
             expected == kFinalised
                 ? "kestrova._norvel_core cannot be initialised twice in one process: the "
                   "interpreter that first imported it has been finalised"
                 : "kestrova._norvel_core does not support subinterpreters yet: it is bound to "
                   "the first interpreter that imported it");
    }
    if (cached_module != nullptr) {
        return Ref::borrow(cached_module);
    }
    create_panic_exception_type();
    intern_datasheet_names();
    // On a registration failure the half-filled module is released and nothing
    // is cached, so a later import starts over.
    Ref module = new_module(spec);
    register_contents(module.get());
    if (cached_module == nullptr) {
        if (Py_AtExit(&mark_finalised) < 0) {
            fail(PyExc_ImportError, "kestrova._norvel_core found no room for its exit function");
        }
        cached_module = Ref(module).release();
    }
    return Ref::borrow(cached_module);
}

}  // namespace
}  // namespace norvel::py

#ifndef Py_TARGET_ABI3T
PyMODINIT_FUNC PyInit__norvel_core(void) {
    return norvel::py::boundary([] { return norvel::py::initialise(nullptr); });
}
#else
namespace {
// Every import gets the cached module back; the interpreter refuses a second
// interpreter before asking, and runs the module without the GIL.
PyObject* create(PyObject* spec, PyModuleDef*) noexcept {
    return norvel::py::boundary([&] { return norvel::py::initialise(spec); });
}
PyABIInfo_VAR(abi_info);  // abi3t of 3.15, with or without the GIL
PySlot module_slots[] = {
    PySlot_PTR(Py_mod_abi, &abi_info),
    PySlot_PTR(Py_mod_create, &create),
    PySlot_PTR(Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED),
    PySlot_PTR(Py_mod_gil, Py_MOD_GIL_NOT_USED),
    PySlot_END,
};
}  // namespace

PyMODEXPORT_FUNC PyModExport__norvel_core(void) { return module_slots; }
#endif
