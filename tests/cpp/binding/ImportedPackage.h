#pragma once

// A test program that looks at what the modules register: the interpreter
// started, with the built package's plinx._init and plinx.project imported,
// before its first test.

#include <sbkpython.h>

#include <gtest/gtest.h>

namespace {

class ImportedPackage : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Py_InitializeEx(0);
        PyRun_SimpleString("import sys; sys.path.insert(0, '" PLINX_PACKAGE_DIR "')");
        for (const char* name : {"plinx._init", "plinx.project"}) {
            PyObject* module = PyImport_ImportModule(name);
            if (!module)
                PyErr_Print();
            ASSERT_NE(module, nullptr) << name;
        }
    }
};
const auto* const importedPackage = ::testing::AddGlobalTestEnvironment(new ImportedPackage);

} // namespace
