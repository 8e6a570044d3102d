/* A host that starts the interpreter twice in one process and imports the
 * module each time. The first import must work; the second must fail with
 * ImportError, as the module and its types died with the first interpreter.
 *
 * Usage: init_twice SITE [PYTHON]
 * SITE is a site directory that holds the kestrova package or leads to it
 * through its .pth files (an editable install's); the interpreter the program
 * is linked with must be the one the package was built for. PYTHON is the
 * executable the interpreter takes for its own, and so its prefix and
 * site-packages; without it, the first python3 on PATH, whichever build or
 * environment that is. Exit status 0 when both imports end as they must; the
 * two outcomes go to standard output.
 */
#include <Python.h>
#include <stdio.h>
#include <string.h>

static const char kImport[] =
    "import site\n"
    "site.addsitedir(where)\n"
    "try:\n"
    "    import kestrova._norvel_core as core\n"
    "    outcome = 'imported: ' + ' '.join(core.py_list_quarks())\n"
    "except ImportError as exc:\n"
    "    outcome = 'ImportError: ' + str(exc)\n";

/* Starts the interpreter as `python` (NULL: as the first python3 on PATH). */
static void start(const char* python) {
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    PyStatus status = python != NULL ? PyConfig_SetBytesString(&config, &config.executable, python)
                                     : PyStatus_Ok();
    if (!PyStatus_Exception(status)) {
        status = Py_InitializeFromConfig(&config);
    }
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        Py_ExitStatusException(status);
    }
}

/* Starts the interpreter, imports the module, writes how that ended into
 * `outcome` and finalises the interpreter again. */
static void import_once(const char* python, const char* where, char* outcome, size_t size) {
    start(python);
    PyObject* globals = PyDict_New();
    PyObject* site = PyUnicode_DecodeFSDefault(where);
    PyObject* result = NULL;
    if (globals != NULL && site != NULL && PyDict_SetItemString(globals, "where", site) == 0) {
        result = PyRun_String(kImport, Py_file_input, globals, globals);
    }
    PyObject* text = result != NULL ? PyDict_GetItemString(globals, "outcome") : NULL;
    const char* utf8 = text != NULL ? PyUnicode_AsUTF8(text) : NULL;
    if (utf8 == NULL) {
        PyErr_Print();
    }
    snprintf(outcome, size, "%s", utf8 != NULL ? utf8 : "failed before the outcome was known");
    Py_XDECREF(result);
    Py_XDECREF(site);
    Py_XDECREF(globals);
    if (Py_FinalizeEx() < 0) {
        fputs("init_twice: the interpreter did not finalise cleanly\n", stderr);
    }
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fputs("usage: init_twice SITE [PYTHON]\n", stderr);
        return 2;
    }
    const char* python = argc == 3 ? argv[2] : NULL;
    char first[1024], second[1024];
    import_once(python, argv[1], first, sizeof first);
    import_once(python, argv[1], second, sizeof second);
    printf("%s\n%s\n", first, second);
    const char* refusal =
        "ImportError: kestrova._norvel_core cannot be initialised twice in one process";
    return strncmp(first, "imported: ", 10) == 0 && strncmp(second, refusal, strlen(refusal)) == 0
               ? 0
               : 1;
}
