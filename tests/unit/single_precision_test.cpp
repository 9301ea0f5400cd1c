// The bit arithmetic of parse/single_precision.h against the exact product:
// two floats' product is exact in a double (24 + 24 bits of significand,
// far inside its range), and one conversion to float rounds it to nearest,
// ties to even, as Multiply must. The products that matter are those at
// the bottom of the range, where the result loses bits to the subnormals,
// rounds up into the normals or down to zero. And the material's
// transparency, which a file's percentage reaches through Multiply.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/kit/chunk_writer.h"
#include "host/kit/memory_stream.h"
#include "host/kit/recording_host.h"
#include "module/scene_importer.h"
#include "parse/single_precision.h"

using namespace import3ds;

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// The product rounded once, from its exact value.
uint32_t ExactProduct(float a, float b) {
    volatile double product = static_cast<double>(a) * static_cast<double>(b);
    volatile float rounded = static_cast<float>(product);
    return Bits(rounded);
}

std::string Hex(uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", bits);
    return text;
}

void ExpectExact(float a, float b) {
    EXPECT_EQ(Hex(Bits(single_precision::Multiply(a, b))), Hex(ExactProduct(a, b)))
        << Hex(Bits(a)) << " * " << Hex(Bits(b));
}

TEST(SinglePrecision, ProductsAtTheBottomOfTheRangeRoundAsTheExactValue) {
    const float minNormal = FromBits(0x00800000u), minSubnormal = FromBits(0x00000001u);
    struct Case {
        float a, b;
        uint32_t bits;  // the answer, worked out by hand
    };
    const Case cases[] = {
        {minNormal, 0.5f, 0x00400000u},                               // into the subnormals, exactly
        {minNormal, FromBits(0x3F7FFFFFu), 0x00800000u},              // just below the least normal: rounds up to it
        {minSubnormal, 0.5f, 0x00000000u},                            // half of the least subnormal: a tie, to even (0)
        {FromBits(0x00000003u), 0.5f, 0x00000002u},                   // 1.5 units: a tie, to even (2)
        {minSubnormal, FromBits(0x3F000001u), 0x00000001u},           // just above half a unit: rounds up
        {FromBits(0x00000001u), FromBits(0x34000000u), 0u},           // far below the range: zero
        {FromBits(0x80800000u), 0.25f, 0x80200000u},                  // negative: the sign stays
        {FromBits(0x1E800000u), FromBits(0x20800000u), 0x00200000u},  // two normals, a subnormal product
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Bits(single_precision::Multiply(c.a, c.b))), Hex(c.bits))
            << Hex(Bits(c.a)) << " * " << Hex(Bits(c.b));
        ExpectExact(c.a, c.b);
    }
    // Products from 2^-160 to 2^-120 of significands spread over their
    // range: below the subnormals, through them and into the normals.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 9;  // 23 bits
    };
    for (int exponentSum = -160; exponentSum <= -120; ++exponentSum) {
        for (int i = 0; i < 40; ++i) {
            const int ea = -60 - i % 7, eb = exponentSum - ea;  // both normal
            const float a = FromBits(static_cast<uint32_t>(ea + 127) << 23 | next());
            const float b = FromBits(static_cast<uint32_t>(eb + 127) << 23 | next());
            ExpectExact(a, b);
            ExpectExact(-a, b);
        }
    }
}

// A transparency percentage so small that a hundredth of it is subnormal
// is kept as the exact product's bits, not as a misplaced exponent.
TEST(SinglePrecision, TinyTransparencyIsTheExactHundredth) {
    using namespace fixture;
    for (uint32_t percentBits : {0x00800000u, 0x00FFFFFFu, 0x01ABCDEFu, 0x00000100u}) {
        const float percent = FromBits(percentBits);
        SceneImporter* importer = SceneImporter::Create();
        ASSERT_NE(importer, nullptr);
        importer->AddRef();
        RecordingHost host;
        MemoryStream stream(Main(Editor(fixture::Material(MaterialName("tiny"), Transparency(PercentF(percent))))));
        ASSERT_NE(importer->Import(&host, &stream), nullptr);
        import3ds::Material* material = importer->materialLibrary.Lookup(ulx::strptr{"tiny", 4});
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(Hex(Bits(material->transparency)), Hex(ExactProduct(percent, 0.01f))) << Hex(percentBits);
        EXPECT_EQ(importer->Release(), 0);
    }
}

}  // namespace
