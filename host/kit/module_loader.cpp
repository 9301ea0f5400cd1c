/*
 * Loads an import module with the platform's dynamic loader and accepts it only after checking its
 * two data exports, the version first and then the factory. A failed step stores its reason in
 * error_ and returns false at once, so factory_ is set only after the version has matched. The
 * handle is kept even when a check fails, and the destructor unloads it. Two free functions give
 * the running executable's directory and the module's file name.
 */
#include "host/kit/module_loader.h"

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string LastWindowsError() {
    // Read first, because later system calls may overwrite the thread's last error.
    DWORD code = GetLastError();
    char* text = nullptr;
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System messages end in a line break, which would spoil the one-line reason.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}
#endif

}  // namespace

ImportModule::~ImportModule() {
    // Unloading may unmap the module's code, so whatever came from factory() must be finished with
    // before this object goes.
    if (!handle_) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

bool ImportModule::Load(const std::string& path) {
    void* versionSymbol = nullptr;
    void* factorySymbol = nullptr;
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        error_ = "cannot load module " + path + ": " + LastWindowsError();
        return false;
    }
    handle_ = module;
    versionSymbol = reinterpret_cast<void*>(GetProcAddress(module, SourceRuvVersionName));
    factorySymbol = reinterpret_cast<void*>(GetProcAddress(module, StaticRuvFactoryName));
#else
    // A bare file name would send dlopen through the library search path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here, with a reason, instead of at their first
    // call.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = "cannot load module " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    versionSymbol = dlsym(handle_, SourceRuvVersionName);
    factorySymbol = dlsym(handle_, StaticRuvFactoryName);
#endif
    if (!versionSymbol) {
        error_ = path + " is not an import module: it has no " + SourceRuvVersionName + " export";
        return false;
    }
    // The symbol is the address of the exported variable, so one dereference gives its value; the
    // factory export below likewise holds a pointer.
    version_ = *static_cast<const int32_t*>(versionSymbol);
    if (version_ != ExpectedRuvVersion) {
        error_ = path + ": " + SourceRuvVersionName + " is " + std::to_string(version_) + ", expected " +
                 std::to_string(ExpectedRuvVersion);
        return false;
    }
    if (!factorySymbol) {
        error_ = path + " is not an import module: it has no " + StaticRuvFactoryName + " export";
        return false;
    }
    factory_ = *static_cast<ImporterFactory* const*>(factorySymbol);
    if (!factory_) {
        error_ = path + ": " + StaticRuvFactoryName + " is null";
        return false;
    }
    return true;
}

std::string ExecutableDirectory() {
    std::string path;
#ifdef _WIN32
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            path.assign(buffer.data(), n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    size_t cut = path.find_last_of("\\/");
#else
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) return {};
        // readlink cuts a long path silently and adds no zero byte, so a completely filled buffer
        // may be truncated and is doubled for another try.
        if (static_cast<size_t>(n) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    size_t cut = path.find_last_of('/');
#endif
    if (cut == std::string::npos) return {};
    // Keeps the separator: "/opt/app/tool" has its last one at 8, so the first 9 characters,
    // "/opt/app/", are returned.
    return path.substr(0, cut + 1);
}

const char* DefaultModuleFileName() {
#ifdef _WIN32
    return "import3ds.dll";
#else
    return "import3ds.so";
#endif
}
