#include "chunk/chunk_cursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"

using namespace import3ds;

using namespace fixture;

namespace {

// The message of the ErrorX that body raises, or "" when none.
std::string ErrorOf(const std::function<void()>& body) {
    // Catches ErrorX alone, so an exception of the stream's own type still reaches the test. The
    // text is copied into the returned string before the exception object goes.
    try {
        body();
    } catch (ulx::ErrorX& e) {
        return e.text.c_str();
    }
    return "";
}

struct ReadCase {
    const char* name;
    Bytes body;  // what the stream holds after a 6-byte root header
    std::function<void(ChunkCursor&)> read;
    const char* message;
    // The 6 header bytes plus the body bytes that did arrive: a long cut off after 3 bytes leaves
    // 6 + 3 = 9.
    int32_t consumedAfter;
};

}  // namespace

TEST(ChunkCursor, ShortReadsRaiseTheirMessageAndCountWhatCame) {
    const ReadCase cases[] = {
        {"short", Raw({1}),
         [](ChunkCursor& c) {
             uint16_t v;
             c.ReadShort(v);
         },
         "Couldn't read short integer.", 7},
        {"long", Raw({1, 2, 3}),
         [](ChunkCursor& c) {
             uint32_t v;
             c.ReadLong(v);
         },
         "Couldn't read long integer.", 9},
        {"char", Raw({}),
         [](ChunkCursor& c) {
             uint8_t v;
             c.ReadChar(v);
         },
         "Couldn't read char.", 6},
        {"float", Raw({1, 2}),
         [](ChunkCursor& c) {
             float v;
             c.ReadFloat(v);
         },
         "Couldn't read float.", 8},
        {"string", Raw({'a', 'b'}),
         [](ChunkCursor& c) {
             ulx::cstring s;
             c.ReadString(s);
         },
         "Couldn't read char.", 8},
    };
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        // The header promises 100 bytes, so the reads fail because the stream runs dry and not
        // because the chunk ends.
        MemoryStream stream(Join(ChunkWithLength(0x1234, 100, {}), rc.body));
        ChunkCursor cursor(stream);
        EXPECT_EQ(ErrorOf([&] { rc.read(cursor); }), rc.message);
        EXPECT_EQ(cursor.consumed, rc.consumedAfter);
        cursor.consumed = cursor.length;  // nothing left to skip
    }
}

TEST(ChunkCursor, ValuesAreLittleEndianAndOneReadEach) {
    // The body is 2 + 4 + 4 + 1 + 3 + 1 = 15 bytes, the two strings counting their closing zeros.
    // With the header that makes 21, and AtEnd below holds only if consumed has come to the same
    // figure.
    MemoryStream stream(Join(Chunk(0x0001, U16(0xBEEF), U32(0x01020304), F32(-2.5f), Raw({7}), Str("ab"), Str(""))));
    ChunkCursor cursor(stream);
    uint16_t s;
    uint32_t l;
    float f;
    uint8_t c;
    ulx::cstring text, empty;
    cursor.ReadShort(s);
    cursor.ReadLong(l);
    cursor.ReadFloat(f);
    cursor.ReadChar(c);
    cursor.ReadString(text);
    cursor.ReadString(empty);
    EXPECT_EQ(s, 0xBEEF);
    EXPECT_EQ(l, 0x01020304u);
    EXPECT_EQ(f, -2.5f);
    EXPECT_EQ(c, 7);
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_TRUE(cursor.AtEnd());
    // Header: 2 then 4; values 2, 4, 4, 1; strings a byte per Read, zero included.
    EXPECT_EQ(stream.counts, (std::vector<int32_t>{2, 4, 2, 4, 4, 1, 1, 1, 1, 1}));
}

// The constructor reads the header, so these errors leave it before the cursor exists and no
// destructor runs to skip anything. Lengths 0 and 5 cannot cover the header's own 6 bytes, and
// 0x80000000 does not fit a positive int32_t.
TEST(ChunkCursor, HeaderFailures) {
    struct Case {
        const char* name;
        Bytes stream;
        const char* message;
    } cases[] = {
        {"empty stream", Raw({}), "Couldn't read short integer."},
        {"half an id", Raw({0x4D}), "Couldn't read short integer."},
        {"short length", Raw({0x4D, 0x4D, 6, 0, 0}), "Couldn't read long integer."},
        {"length 5", ChunkWithLength(0x4D4D, 5, {}), "bad chunk size"},
        {"length 0", ChunkWithLength(0x4D4D, 0, {}), "bad chunk size"},
        {"top bit set", ChunkWithLength(0x4D4D, 0x80000000u, {}), "bad chunk size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.stream);
        EXPECT_EQ(ErrorOf([&] { ChunkCursor cursor(stream); }), c.message);
    }
}

TEST(ChunkCursor, ChildMustFitWhatIsLeftOfItsParent) {
    struct Case {
        const char* name;
        uint32_t childLength;
        const char* message;  // "" when the child opens
    } cases[] = {
        {"fits exactly", 20, ""},
        {"one byte too long", 21, "Bad chunk 0xa200."},
        {"below 6 and too long", 3, "bad chunk size"},
        {"below 6", 5, "bad chunk size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parent of 26: 20 bytes left for the child.
        MemoryStream stream(Join(ChunkWithLength(0x3D3D, 26, {}), ChunkWithLength(0xA200, c.childLength, Bytes(20))));
        ChunkCursor parent(stream);
        // The child lives inside the lambda, so it is closed, with its 14 unread bytes skipped,
        // before the parent's count is checked.
        std::string error = ErrorOf([&] {
            auto child = ChunkCursor::OpenChild(parent);
            EXPECT_EQ(child.consumed, 6);
        });
        EXPECT_EQ(error, c.message);
        if (error.empty()) {
            // The child's whole length is charged to the parent: 6 + 20 = 26, which is the
            // parent's end.
            EXPECT_EQ(parent.consumed, 26);
            EXPECT_TRUE(parent.AtEnd());
        } else {
            EXPECT_EQ(parent.consumed, 6);  // a failed child is in no count
            // The child's header has already been taken from the stream but not counted, so the
            // parent's idea of what is left no longer matches the stream. Marking it as used up
            // keeps the destructor from skipping by that figure.
            parent.consumed = parent.length;
        }
    }
}

TEST(ChunkCursor, UnreadRestIsSkippedInOneRead) {
    MemoryStream stream(Join(Chunk(0x3D3D, ChunkWithLength(0x7777, 1000, Bytes(994)), Chunk(0x0002, U32(9)))));
    ChunkCursor parent(stream);
    {
        // Nothing is read from this chunk beyond its header, as happens with an id the reader does
        // not know. Closing the block skips 1000 - 6 = 994 bytes, which puts the stream at the
        // next sibling.
        auto unknown = ChunkCursor::OpenChild(parent);
        EXPECT_EQ(unknown.id, 0x7777);
    }
    EXPECT_EQ(stream.counts.back(), 994);
    auto next = ChunkCursor::OpenChild(parent);
    EXPECT_EQ(next.id, 0x0002);
    uint32_t v;
    next.ReadLong(v);
    EXPECT_EQ(v, 9u);
}

// What a reader may set aside: the declared count, but no more records than
// the unread bytes hold whole, and none once the chunk is read or read past.
TEST(ChunkCursor, RecordsThatFitAreBackedByTheUnreadBytes) {
    const struct {
        const char* name;
        int32_t body;  // bytes after the header
        int32_t read;  // of them, read before asking
        uint32_t declared;
        int32_t recordBytes;
        int32_t fit;
    } cases[] = {
        {"the declared count fits", 2 + 36, 2, 3, 12, 3},
        {"bytes for fewer than declared", 2 + 36, 2, 100, 12, 3},
        {"a partial record is not counted", 2 + 23, 2, 9, 8, 2},
        {"a count beyond int32", 2 + 40, 2, 0xFFFFFFFFu, 4, 10},
        {"nothing declared", 2 + 40, 2, 0, 4, 0},
        {"nothing unread", 4, 4, 5, 4, 0},
        {"read past the end", 2, 12, 5, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(Join(ChunkWithLength(0x4110, static_cast<uint32_t>(6 + c.body), Bytes(64))));
        ChunkCursor cursor(stream);
        for (int32_t i = 0; i < c.read; i += 2) {
            uint16_t v;
            cursor.ReadShort(v);
        }
        EXPECT_EQ(cursor.RecordsThatFit(c.declared, c.recordBytes), c.fit);
    }
}

TEST(ChunkCursor, EmptyBodyReadsNothingMore) {
    MemoryStream stream(ChunkWithLength(0x4D4D, 6, {}));
    {
        ChunkCursor cursor(stream);
        EXPECT_TRUE(cursor.AtEnd());
    }
    // The two header reads and no more: a chunk with nothing left must not cause a read of zero
    // bytes.
    EXPECT_EQ(stream.reads, 2);
}

TEST(ChunkCursor, OverReadChildShiftsWhereTheParentReadsNext) {
    // A child of 8 from which 4 bytes are read: consumed 10, nothing skipped,
    // and the parent's next header starts 2 bytes into the real sibling.
    MemoryStream stream(
        Join(Chunk(0x3D3D, ChunkWithLength(0x0002, 8, Raw({1, 2})), Raw({3, 4, 0x22, 0x11, 6, 0, 0, 0}))));
    // The parent's header ends at 6 and the child's at 12. The long then takes 1, 2, 3, 4 and ends
    // at 16, although the child's 8 bytes ended at 14. The next header is read from 16, where 22
    // 11 gives the id 0x1122.
    ChunkCursor parent(stream);
    {
        auto child = ChunkCursor::OpenChild(parent);
        uint32_t v;
        child.ReadLong(v);
        EXPECT_EQ(child.consumed, 10);
    }
    EXPECT_EQ(stream.position, 6u + 10u);
    auto shifted = ChunkCursor::OpenChild(parent);
    EXPECT_EQ(shifted.id, 0x1122);
}

// A chunk whose own values ran past its end, while the stream goes on, has
// its child loop fail at the next header: no child fits into less than
// nothing. The loop does not take "read past the end" for "done".
TEST(ChunkCursor, ChildLoopOfAChunkReadPastItsEndFailsAtTheNextHeader) {
    MemoryStream stream(Join(ChunkWithLength(0x4120, 8, Raw({1, 0})), Raw({0, 0}), Chunk(0x4130, Raw({'m', 0}))));
    ChunkCursor cursor(stream);
    uint32_t v;
    cursor.ReadLong(v);
    ASSERT_EQ(cursor.consumed, 10);
    int children = 0;
    EXPECT_EQ(ErrorOf([&] { ForEachChild(cursor, [&](ChunkCursor&) { ++children; }); }), "Bad chunk 0x4130.");
    EXPECT_EQ(children, 0);
}

TEST(ChunkCursor, StreamEndingInsideTheSkippedRestIsNotAnError) {
    MemoryStream stream(Join(ChunkWithLength(0x4D4D, 100, {}), Raw({1, 2, 3})));
    { ChunkCursor cursor(stream); }
    // The skip asks for the 94 bytes the header still promises, gets 3, and raises nothing. A file
    // cut short in an unread part therefore still loads.
    EXPECT_EQ(stream.counts.back(), 94);
    EXPECT_EQ(stream.position, stream.data.size());
}

TEST(ChunkCursor, HostExceptionFromFinishPassesOut) {
    MemoryStream stream(ChunkWithLength(0x4D4D, 100, Bytes(94)));
    // Reads 1 and 2 are the header.
    stream.throwAtRead = 3;  // the skip
    ChunkCursor cursor(stream);
    EXPECT_THROW(cursor.Finish(), HostStreamError);
}

// The counterpart of the Finish test above: a destructor is noexcept by default, so an exception
// let out of it would end the process. A reader that wants to hear of a failing skip has to call
// Finish itself.
TEST(ChunkCursor, CursorLeftUnfinishedSkipsAndDropsWhatTheStreamRaises) {
    // Only an exception leaves a reader's scope without Finish: the cursor
    // still skips its chunk, and the stream's exception goes nowhere.
    MemoryStream plain(ChunkWithLength(0x4D4D, 100, Bytes(94)));
    { ChunkCursor cursor(plain); }
    EXPECT_EQ(plain.position, plain.data.size());
    MemoryStream throwing(ChunkWithLength(0x4D4D, 100, Bytes(94)));
    throwing.throwAtRead = 3;
    EXPECT_NO_THROW({ ChunkCursor cursor(throwing); });
    EXPECT_EQ(throwing.reads, 3);  // the skip was asked for
}

TEST(ChunkCursor, SecondExceptionWhileUnwindingIsDropped) {
    // The root's skip throws again while the first host exception unwinds:
    // the first one must come out, and the process must live.
    MemoryStream stream(Join(ChunkWithLength(0x4D4D, 100, {}), ChunkWithLength(0x3D3D, 50, {})));
    // Reads 1 and 2 open the root, 3 and 4 the child, so Finish on the child makes read 5.
    stream.throwAtRead = 5;  // the child's skip; the root's skip throws next
    stream.keepThrowing = true;
    try {
        ChunkCursor root(stream);
        auto child = ChunkCursor::OpenChild(root);
        child.Finish();
        FAIL() << "expected the host's exception";
    } catch (HostStreamError& e) {
        // The number tells the two exceptions apart: one raised by a later skip would not carry 5.
        EXPECT_EQ(e.readIndex, 5);
    }
}

namespace {

// Records where each Read was asked to store its bytes.
class BufferRecordingStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    int32_t Read(void* buffer, int32_t count) override {
        buffers.push_back(buffer);
        return MemoryStream::Read(buffer, count);
    }
    std::vector<void*> buffers;
};

}  // namespace

// A cursor given a kept block reads every rest that fits it (64 KiB) there,
// in one Read, and its children do the same; a longer rest still gets one
// Read into a block of its own. The block is made at the first skip that
// wants it and is the same block after that.
TEST(ChunkCursor, RestsThatFitGoIntoTheKeptBlock) {
    constexpr uint32_t Fits = KeptSkipBlock::Size, TooLong = KeptSkipBlock::Size + 1;
    BufferRecordingStream stream(Join(Chunk(0x3D3D, ChunkWithLength(0x7777, 6 + 994, Bytes(994)),
                                            ChunkWithLength(0x7778, 6 + TooLong, Bytes(TooLong)),
                                            ChunkWithLength(0x7779, 6 + Fits, Bytes(Fits)), Chunk(0x0002, U32(9)))));
    KeptSkipBlock kept;
    EXPECT_FALSE(kept.Made());
    ChunkCursor parent(stream, &kept);
    const std::pair<int32_t, bool> skips[] = {{994, true}, {TooLong, false}, {Fits, true}};
    for (const auto& [rest, intoKept] : skips) {
        { auto unknown = ChunkCursor::OpenChild(parent); }
        EXPECT_EQ(stream.counts.back(), rest);
        ASSERT_TRUE(kept.Made());
        EXPECT_EQ(stream.buffers.back() == kept.Get(), intoKept) << "a rest of " << rest;
    }
    EXPECT_EQ(stream.counts.size(), 2u + 3 * 3);
    auto next = ChunkCursor::OpenChild(parent);
    uint32_t v;
    next.ReadLong(v);
    EXPECT_EQ(v, 9u);
}
