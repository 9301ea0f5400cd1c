#include "tests/windows/msvc/host_runtime.h"

#include <windows.h>

// The stack probe that functions with frames larger than a page call, with
// the frame's size in EAX: touches each page of the new frame in order, so
// that the guard page below the stack grows it, then moves ESP down by EAX
// and returns to the caller. Wine's msvcrt.dll does not implement _chkstk.
__asm__(
    ".text\n"
    ".globl __chkstk\n"
    "__chkstk:\n"
    "    pushl %ecx\n"
    "    leal 8(%esp), %ecx\n"  // the caller's ESP before the call
    "    cmpl $0x1000, %eax\n"
    "    jb 2f\n"
    "1:  subl $0x1000, %ecx\n"
    "    testl %ecx, (%ecx)\n"
    "    subl $0x1000, %eax\n"
    "    cmpl $0x1000, %eax\n"
    "    ja 1b\n"
    "2:  subl %eax, %ecx\n"
    "    testl %ecx, (%ecx)\n"
    "    leal 4(%esp), %eax\n"   // where the return address is
    "    movl %ecx, %esp\n"      // the new top of the stack
    "    movl -4(%eax), %ecx\n"  // ECX as it came
    "    pushl (%eax)\n"         // the return address
    "    subl %esp, %eax\n"      // EAX as it came
    "    ret\n");

namespace hostrt {

namespace {

HANDLE ownHeap = nullptr;

HANDLE OwnHeap() {
    if (!ownHeap) ownHeap = HeapCreate(0, 0, 0);
    return ownHeap;
}

size_t Length(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

void WriteHandle(DWORD which, const void* data, size_t n) {
    HANDLE out = GetStdHandle(which);
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD written = 0;
        DWORD chunk = n > 65536 ? 65536 : static_cast<DWORD>(n);
        if (!WriteFile(out, p, chunk, &written, nullptr) || written == 0) return;
        p += written;
        n -= written;
    }
}

}  // namespace

void* Allocate(size_t bytes) { return HeapAlloc(OwnHeap(), 0, bytes ? bytes : 1); }
void Free(void* block) {
    if (block) HeapFree(OwnHeap(), 0, block);
}

void Buffer::Reserve(size_t n) {
    if (n <= capacity) return;
    char* next = static_cast<char*>(Allocate(n));
    for (size_t i = 0; i < size; ++i) next[i] = bytes[i];
    Free(bytes);
    bytes = next;
    capacity = n;
}

void Buffer::Append(const void* data, size_t n) {
    if (size + n > capacity) {
        size_t grown = capacity ? capacity * 2 : 4096;
        while (grown < size + n) grown *= 2;
        Reserve(grown);
    }
    const char* p = static_cast<const char*>(data);
    for (size_t i = 0; i < n; ++i) bytes[size + i] = p[i];
    size += n;
}

void Buffer::Append(const char* text) { Append(text, Length(text)); }

void Buffer::AppendInt(int64_t value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--p = '-';
    Append(p, static_cast<size_t>(end - p));
}

bool Buffer::Equals(const Buffer& other) const {
    if (size != other.size) return false;
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != other.bytes[i]) return false;
    return true;
}

void WriteStdout(const void* data, size_t n) { WriteHandle(STD_OUTPUT_HANDLE, data, n); }
void WriteStdout(const char* text) { WriteStdout(text, Length(text)); }
void WriteStderr(const char* text) { WriteHandle(STD_ERROR_HANDLE, text, Length(text)); }
void Exit(int status) { ExitProcess(static_cast<UINT>(status)); }

bool ReadFile(const char* path, Buffer& out) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    out.Clear();
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low != INVALID_FILE_SIZE && high == 0) out.Reserve(low);
    char chunk[65536];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        out.Append(chunk, got);
    }
    CloseHandle(file);
    return ok;
}

int Arguments(char** argv, int capacity) {
    // Splits at blanks outside double quotes; a quote only groups. The words
    // are copied, each zero-terminated, into a block kept for the run.
    const char* p = GetCommandLineA();
    char* words = static_cast<char*>(Allocate(Length(p) + 1));
    int count = 0;
    while (*p && count < capacity) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        argv[count++] = words;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            else
                *words++ = *p;
            ++p;
        }
        *words++ = 0;
    }
    return count;
}

int64_t LiveHeapBlocks() {
    // Every heap of the process but this host's own: msvcrt's, the process
    // heap (where GlobalAlloc takes the skip block) and any a module made
    // for itself.
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    if (count == 0 || count > 64) return -1;
    int64_t live = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (heaps[i] == OwnHeap()) continue;
        HeapLock(heaps[i]);
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++live;
        HeapUnlock(heaps[i]);
    }
    return live;
}

bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace hostrt
