// The core library's kept blocks: a freed block of 256 KiB or more is kept
// for the next import and handed out again for a block it holds without
// wasting more than half of itself; kept blocks give way when the heap runs
// short.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ulx/memory.h"

namespace {

constexpr size_t KiB = 1024, MiB = 1024 * KiB;

class KeptMemory : public testing::Test {
protected:
    void SetUp() override { ulx::ReleaseKeptBlocks(); }
    void TearDown() override { ulx::ReleaseKeptBlocks(); }
};

TEST_F(KeptMemory, AFreedLargeBlockServesTheNextItHoldsWithoutWaste) {
    void* big = ulx::malloc_chk(MiB);
    ASSERT_TRUE(big);
    ulx::free_chk(big);

    // Less than half of it, or more than it holds: from the heap.
    void* small = ulx::malloc_chk(MiB / 2 - 4 * KiB);
    void* larger = ulx::malloc_chk(2 * MiB);
    EXPECT_NE(small, big);
    EXPECT_NE(larger, big);
    void* again = ulx::malloc_chk(MiB - 100);
    EXPECT_EQ(again, big);
    // Handed out once only.
    void* next = ulx::malloc_chk(MiB - 100);
    EXPECT_NE(next, big);
    for (void* block : {small, larger, again, next}) ulx::free_chk(block);
}

TEST_F(KeptMemory, GrowthIntoAKeptBlockKeepsTheContents) {
    void* kept = ulx::malloc_chk(MiB);
    ulx::free_chk(kept);

    // A block that grows past 256 KiB moves into the kept one, bytes and all.
    auto* grown = static_cast<unsigned char*>(ulx::realloc_chk(nullptr, 300 * KiB));
    for (size_t i = 0; i < 300 * KiB; ++i) grown[i] = static_cast<unsigned char>(i * 31 + 7);
    void* old = grown;
    grown = static_cast<unsigned char*>(ulx::realloc_chk(grown, 900 * KiB));
    EXPECT_EQ(grown, kept);
    size_t wrong = 0;
    for (size_t i = 0; i < 300 * KiB; ++i) wrong += grown[i] != static_cast<unsigned char>(i * 31 + 7);
    EXPECT_EQ(wrong, 0u);
    // The block it left is kept in turn.
    void* reused = ulx::malloc_chk(260 * KiB);
    EXPECT_EQ(reused, old);
    ulx::free_chk(reused);
    ulx::free_chk(grown);
}

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NO_ADDRESS_SPACE_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NO_ADDRESS_SPACE_LIMIT 1
#endif
#endif

#ifndef NO_ADDRESS_SPACE_LIMIT
#include <sys/resource.h>
#include <unistd.h>

// The process's mapped bytes now.
size_t MappedBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long pages = 0;
    const int got = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return got == 1 ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Frees 60 MiB into the kept blocks, limits the address space to 24 MiB
// more than is mapped, then asks for 40 MiB: only the kept blocks' room can
// give it. Exits 0 when it came.
[[noreturn]] void AskWithKeptBlocksHeld(bool grow) {
    std::vector<void*> blocks;
    for (int i = 0; i < 30; ++i) blocks.push_back(ulx::malloc_chk(2 * MiB - 64 * KiB));
    for (void* block : blocks) ulx::free_chk(block);
    void* small = ulx::malloc_chk(64);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = MappedBytes() + 24 * MiB;
    if (MappedBytes() == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    void* block = nullptr;
    try {
        block = grow ? ulx::realloc_chk(small, 40 * MiB) : ulx::malloc_chk(40 * MiB);
    } catch (...) {
        std::_Exit(1);
    }
    std::_Exit(block ? 0 : 1);
}
#endif

TEST_F(KeptMemory, KeptBlocksGiveWayWhenTheHeapRunsShort) {
#ifdef NO_ADDRESS_SPACE_LIMIT
    GTEST_SKIP() << "needs an address-space limit (setrlimit), which Windows has not and the sanitizers defeat "
                    "by reserving address space";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(AskWithKeptBlocksHeld(false), testing::ExitedWithCode(0), "") << "malloc_chk";
    EXPECT_EXIT(AskWithKeptBlocksHeld(true), testing::ExitedWithCode(0), "") << "realloc_chk";
#endif
}

}  // namespace
