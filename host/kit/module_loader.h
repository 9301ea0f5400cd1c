// Loading the import module at run time, as the authoring application does:
// by file, reading its two data exports. Part of the host kit (host/kit/):
// ruvhost, the tests and the benchmarks load the module through it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/interfaces.h"

class ImportModule {
public:
    ImportModule() = default;
    // Loads path at once; see loaded(), factory() and error().
    explicit ImportModule(const std::string& path) { Load(path); }
    ~ImportModule();
    ImportModule(const ImportModule&) = delete;
    ImportModule& operator=(const ImportModule&) = delete;

    // Loads the module and checks its exports. On failure returns false and
    // leaves a one-line reason in error().
    bool Load(const std::string& path);

    // The file was loaded, whether or not its exports are right.
    bool loaded() const { return handle_ != nullptr; }
    // The factory, only when every check passed.
    ImporterFactory* factory() const { return factory_; }
    // The value of SourceRuvVersion, 0 when there is none.
    int32_t version() const { return version_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    ImporterFactory* factory_ = nullptr;
    int32_t version_ = 0;
    std::string error_;
};

// The directory that holds the running executable, with a trailing
// separator; empty when it cannot be found.
std::string ExecutableDirectory();

// The module's file name on this platform ("import3ds.so", "import3ds.dll").
const char* DefaultModuleFileName();
