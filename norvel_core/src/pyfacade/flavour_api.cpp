// PyQuarkRegistry, PyCKMMatrix and py_list_quarks.
#include <string>
#include <vector>

#include "flavour/ckm.hpp"
#include "flavour/quark.hpp"
#include "pyfacade/api.hpp"
#include "pyfacade/frame.hpp"

namespace norvel::py {
namespace {

QuarkRegistry make_quark_registry() { return QuarkRegistry(); }

std::size_t quark_count(const QuarkRegistry& registry) { return registry.len(); }

// Each key is copied once, straight into its str, while the registry holds it.
Ref list_quarks() { return to_python(QuarkRegistry::standard_model().name_views()); }

Ref from_topology() {
    // Creation cannot fail by contract: a failed allocation is a panic.
    try {
        return new_instance<CKMMatrixClass>(CKMMatrixClass::type(), CKMMatrix::from_topology());
    } catch (const FetchedError& error) {
        panic_with_error("failed to create a PyCKMMatrix object", error);
    }
}

bool is_unitary(const CKMMatrix& matrix, double tol) { return matrix.is_unitary(tol); }

double jarlskog(const CKMMatrix& matrix) { return matrix.jarlskog(); }

constexpr std::string_view kTolParam[] = {"tol"};
constexpr Params kIsUnitaryParams{
    .cls = CKMMatrixClass::name, .function = "is_unitary", .positional = kTolParam, .required = 1};
constexpr Params kQuarkNewParams{
    .cls = QuarkRegistryClass::name, .function = "__new__", .positional = {}, .required = 0};

PyMethodDef quark_methods[] = {{}};

PyMethodDef ckm_methods[] = {
    {"from_topology", &function_noargs<&from_topology>, METH_NOARGS | METH_STATIC,
     "from_topology()\n--\n\nBuild the CKM matrix from the underlying topology."},
    {"is_unitary", as_cfunction(&method_fastcall<CKMMatrixClass, &is_unitary, kIsUnitaryParams>),
     METH_FASTCALL | METH_KEYWORDS,
     "is_unitary($self, tol)\n--\n\n`True` when the matrix is unitary within `tol`."},
    {"jarlskog", &method_noargs<CKMMatrixClass, &jarlskog>, METH_NOARGS,
     "jarlskog($self)\n--\n\nCP-violation Jarlskog invariant J."},
    {},
};

}  // namespace

PyTypeObject* QuarkRegistryClass::type() {
    return class_type<QuarkRegistryClass>({
        .text_signature = "()",
        .doc = "Python wrapper for [`QuarkRegistry`].",
        .new_slot = &constructor<QuarkRegistryClass, &make_quark_registry, kQuarkNewParams>,
        .length = &length_slot<QuarkRegistryClass, &quark_count>,
        .methods = quark_methods,
    });
}

PyTypeObject* CKMMatrixClass::type() {
    return class_type<CKMMatrixClass>({
        .text_signature = nullptr,
        .doc = "Python wrapper for [`CKMMatrix`].",
        .new_slot = nullptr,
        .length = nullptr,
        .methods = ckm_methods,
    });
}

PyMethodDef list_quarks_def = {"py_list_quarks", &function_noargs<&list_quarks>, METH_NOARGS,
                               "py_list_quarks()\n--\n\n"
                               "Natively accelerated twin of `kestrova.list_quarks`.\n\n"
                               "Returns all SM quark names from the QuarkRegistry."};

}  // namespace norvel::py
