// Libraries that look like import modules but are not right: built twice,
// with a wrong version (WRONG_VERSION) and with a null factory.
#include <cstdint>

#ifdef _WIN32
#define WRONG_EXPORT __declspec(dllexport)
#else
#define WRONG_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
WRONG_EXPORT void* StaticRuvFactory = nullptr;
#ifdef WRONG_VERSION
WRONG_EXPORT int32_t SourceRuvVersion = 2;
#else
WRONG_EXPORT int32_t SourceRuvVersion = 3;
#endif
}
