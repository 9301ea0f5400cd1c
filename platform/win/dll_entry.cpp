// The module's entry notification. Only a Windows DLL has one.
#ifdef _WIN32
#include <windows.h>

#include "platform/ulx/memory.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    // Unloaded by FreeLibrary (not at the end of the process, which takes
    // everything back itself): the memory kept for imports goes too.
    if (reason == DLL_PROCESS_DETACH && !reserved) ulx::ReleaseModuleMemory();
    return TRUE;
}
#endif
