// The pieces of a C++ runtime that code compiled for Microsoft's ABI refers
// to and that msvcrt.dll does not export in a form a DLL can link against.
// Only the Microsoft-ABI build of the module compiles this file; there,
// exceptions themselves (_CxxThrowException, __CxxFrameHandler3) and the C
// library come from msvcrt.dll.
#if defined(_WIN32) && defined(_MSC_VER)
#include <cstdint>
#include <cstdlib>
#include <new>

// The compiler marks every object that uses floating point with a reference
// to this symbol.
extern "C" int _fltused = 0;

// type_info's table of operations, which every type descriptor of the
// run-time type information names. Its one slot, the deleting destructor,
// is never called: descriptors of thrown types only point at the table, and
// the exception runtime matches types by their descriptors' names. Written
// in assembly because the C++ name of the table cannot be declared.
__asm__(
    ".section .rdata,\"dr\"\n"
    ".globl \"??_7type_info@@6B@\"\n"
    ".p2align 2\n"
    "\"??_7type_info@@6B@\":\n"
    ".long 0\n"
    ".long 0\n"
    ".text\n");

// The load configuration, where Windows finds the table of this image's
// exception handlers that SafeSEH checks every handler against (the linker
// makes the table and its count). Without it the image counts as having no
// safe handlers at all. The layout is the first fields of
// IMAGE_LOAD_CONFIG_DIRECTORY32, up to the handler count.
namespace {
struct LoadConfig32 {
    uint32_t size;
    uint32_t timeDateStamp;
    uint16_t majorVersion, minorVersion;
    uint32_t globalFlagsClear, globalFlagsSet, criticalSectionDefaultTimeout;
    uint32_t deCommitFreeBlockThreshold, deCommitTotalFreeThreshold;
    const void* lockPrefixTable;
    uint32_t maximumAllocationSize, virtualMemoryThreshold, processHeapFlags, processAffinityMask;
    uint16_t csdVersion, dependentLoadFlags;
    const void* editList;
    const void* securityCookie;
    const void* seHandlerTable;
    const void* seHandlerCount;
};
static_assert(sizeof(LoadConfig32) == 72);
}  // namespace

extern "C" {
extern const void* __safe_se_handler_table[];
extern const char __safe_se_handler_count;  // its address is the count
__attribute__((used)) extern const LoadConfig32 _load_config_used = {sizeof(LoadConfig32),
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     nullptr,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     0,
                                                                     nullptr,
                                                                     nullptr,
                                                                     __safe_se_handler_table,
                                                                     &__safe_se_handler_count};
}

// Called where an exception would leave a function that must not let one out.
extern "C" void __std_terminate() { std::abort(); }

namespace std {
const nothrow_t nothrow{};
}

void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#endif
