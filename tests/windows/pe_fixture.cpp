// Small DLLs that break the plug-in's export and import rules one at a time,
// to show that check_pe_tables.sh rejects each. Apart from the fault named by
// the FIXTURE_* macro each looks like the plug-in: two data exports and the
// same KERNEL32 calls.
#include <windows.h>

#include <cstdint>

struct FixtureFactory {
    virtual ~FixtureFactory() = default;
};
static FixtureFactory factory;

extern "C" {
#if defined(FIXTURE_CODE_EXPORT)
__declspec(dllexport) void* StaticRuvFactory() { return &factory; }
#elif !defined(FIXTURE_MISSING_EXPORT)
__declspec(dllexport) FixtureFactory* StaticRuvFactory = &factory;
#endif
__declspec(dllexport) int32_t SourceRuvVersion = 3;
#if defined(FIXTURE_EXTRA_EXPORT)
__declspec(dllexport) int32_t SourceRuvExtra = 4;
#endif
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        if (HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16)) GlobalFree(block);
#if defined(FIXTURE_FOREIGN_IMPORT)
        MessageBeep(MB_OK);
#endif
    }
    return TRUE;
}
