// The module's only exports: two data symbols, no function.
#include <cstdint>

#include "platform/host/layout_checks.h"
#include "module/importer_factory.h"

#ifdef _WIN32
#define IMPORT3DS_EXPORT __declspec(dllexport)
#else
#define IMPORT3DS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Exports a pointer variable, not the factory itself: a reader of the symbol loads the factory's
// address from it. C linkage keeps the name unmangled.
IMPORT3DS_EXPORT ImporterFactory* StaticRuvFactory = &import3ds::theImporterFactory;
IMPORT3DS_EXPORT int32_t SourceRuvVersion = 3;
}
static_assert(layout::IsHostExportSized(StaticRuvFactory) && layout::IsHostExportSized(SourceRuvVersion));
