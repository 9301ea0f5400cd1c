// Loading the import module at run time, as the authoring application does:
// by file, reading its two data exports.
#pragma once

#include <string>

#include "../platform/host/interfaces.h"

class ImportModule {
public:
    ImportModule() = default;
    ~ImportModule();
    ImportModule(const ImportModule&) = delete;
    ImportModule& operator=(const ImportModule&) = delete;

    // Loads the module and checks its exports. On failure returns false and
    // leaves a one-line reason in error().
    bool Load(const std::string& path);

    ImporterFactory* factory() const { return factory_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    ImporterFactory* factory_ = nullptr;
    std::string error_;
};

// The directory that holds the running executable, with a trailing
// separator; empty when it cannot be found.
std::string ExecutableDirectory();

// The module's file name on this platform ("import3ds.so", "import3ds.dll").
const char* DefaultModuleFileName();
