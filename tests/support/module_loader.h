// Loads the built module as a host does: by file, at run time, reading the
// two data exports.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "../../platform/host/interfaces.h"

// Owns one load of the module. A host object obtained through factory runs code inside the module,
// so it must be gone before this object is destroyed.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path) {
#ifdef _WIN32
        handle = LoadLibraryA(path.c_str());
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        // A failed load raises nothing: handle and factory stay null and version stays 0, so a
        // caller tests those.
        if (!handle) return;
        // Lookup gives the address of the exported variable, hence the extra level of pointer; its
        // value is read once, here.
        auto** factorySymbol = static_cast<ImporterFactory**>(Symbol(StaticRuvFactoryName));
        auto* versionSymbol = static_cast<int32_t*>(Symbol(SourceRuvVersionName));
        if (factorySymbol) factory = *factorySymbol;
        if (versionSymbol) version = *versionSymbol;
    }
    ~LoadedModule() {
#ifdef _WIN32
        if (handle) FreeLibrary(static_cast<HMODULE>(handle));
#else
        if (handle) dlclose(handle);
#endif
    }
    // A copy would unload the same handle a second time.
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    void* Symbol(const char* name) const {
#ifdef _WIN32
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
        return dlsym(handle, name);
#endif
    }

    void* handle = nullptr;
    ImporterFactory* factory = nullptr;
    int32_t version = 0;
};
