// Teardown destroys each distinct material exactly once: counted by
// replacing the allocation functions in this executable only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "model/material_library.h"

using namespace import3ds;

namespace {
// Blocks handed out by the nothrow form, which only Material::Create uses.
void* tracked[64];
int trackedCount = 0;
int destroyed = 0;

void* Allocate(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void Deallocate(void* p) noexcept {
    void** end = tracked + trackedCount;
    void** hit = std::find(tracked, end, p);
    if (p && hit != end) {
        ++destroyed;
        *hit = *(end - 1);
        --trackedCount;
    }
    std::free(p);
}
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    void* p = std::malloc(size ? size : 1);
    if (p && trackedCount < 64) tracked[trackedCount++] = p;
    return p;
}
void operator delete(void* p) noexcept { Deallocate(p); }
void operator delete(void* p, size_t) noexcept { Deallocate(p); }

namespace {
ulx::strptr Name(const char* s) { return {s, static_cast<int32_t>(std::char_traits<char>::length(s))}; }
}  // namespace

TEST(MaterialLibraryTeardown, DestroysEachDistinctMaterialOnce) {
    destroyed = 0;
    trackedCount = 0;
    {
        MaterialLibrary library;
        Material* a = Material::Create();
        Material* b = Material::Create();
        Material* c = Material::Create();
        library.Register(Name("a"), a);
        library.Register(Name("a again"), a);  // two names, one material
        library.Register(Name("b"), b);
        library.Register(Name("a"), c);  // displaces a from "a"
        library.Register(Name("b"), a);  // and a comes back under "b"
        EXPECT_EQ(destroyed, 0);         // nothing goes before teardown
        EXPECT_EQ(library.Lookup(Name("a again")), a);
    }
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(trackedCount, 0);
}

TEST(MaterialLibraryTeardown, EmptyLibraryDestroysNothing) {
    destroyed = 0;
    { MaterialLibrary library; }
    EXPECT_EQ(destroyed, 0);
}
