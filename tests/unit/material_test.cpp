/*
 * Checks a material as the host sees it, through numbered slots, and as the importer fills it,
 * through the Store functions. Each getter reports whether a value was stored and writes to the
 * caller's variable only if so; a bit per value in presence keeps a stored zero apart from no
 * value. The slot numbers are fixed first, since the later tests call by them.
 */
#include "model/material.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/vtable.h"

using namespace import3ds;

namespace {
// Materials are given back through Material::Destroy, so a plain delete by unique_ptr would be the
// wrong match for Create.
struct Destroyer {
    void operator()(Material* m) const { Material::Destroy(m); }
};
using MaterialPtr = std::unique_ptr<Material, Destroyer>;
MaterialPtr NewMaterial() { return MaterialPtr(Material::Create()); }
}  // namespace

TEST(Material, SlotOrderIsTheHostsTable) {
    // A host built against its own header calls by position, so moving a virtual member in
    // HostMaterial would make it call the wrong function.
    EXPECT_EQ(SlotOf(&HostMaterial::GetName), 0);
    EXPECT_EQ(SlotOf(&HostMaterial::GetDiffuse), 1);
    EXPECT_EQ(SlotOf(&HostMaterial::GetSpecular), 2);
    EXPECT_EQ(SlotOf(&HostMaterial::GetReflection), 3);
    EXPECT_EQ(SlotOf(&HostMaterial::GetAmbient), 4);
    EXPECT_EQ(SlotOf(&HostMaterial::GetShininess), 5);
    EXPECT_EQ(SlotOf(&HostMaterial::GetTransparency), 6);
}

TEST(Material, NewMaterialAnswersAbsentAndLeavesTheCallersValues) {
    MaterialPtr m = NewMaterial();
    // CallSlot takes a void* and adjusts nothing, so the pointer has to be the HostMaterial part
    // of the object before it is passed.
    HostMaterial* host = m.get();
    float rgb[3] = {7, 8, 9};
    int32_t shininess = 42;
    EXPECT_STREQ(CallSlot<const char*>(host, 0), "");
    EXPECT_FALSE(CallSlot<bool>(host, 1, rgb));
    EXPECT_FALSE(CallSlot<bool>(host, 2, rgb));
    EXPECT_FALSE(CallSlot<bool>(host, 4, rgb));
    EXPECT_FALSE(CallSlot<bool>(host, 5, &shininess));
    EXPECT_EQ(rgb[0], 7);
    EXPECT_EQ(rgb[2], 9);
    EXPECT_EQ(shininess, 42);
    EXPECT_EQ(CallSlot<float>(host, 6), 0.0f);
    EXPECT_EQ(m->textureHandle, 0);
}

TEST(Material, StoredValuesArePresentEachUnderItsOwnFlag) {
    MaterialPtr m = NewMaterial();
    const float black[3] = {0, 0, 0};
    const float red[3] = {1, 0, 0};
    const float green[3] = {0, 1, 0};
    m->StoreDiffuse(black);
    float rgb[3] = {5, 5, 5};
    EXPECT_TRUE(m->GetDiffuse(rgb));  // black is a colour too
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_FALSE(m->GetSpecular(rgb));
    EXPECT_FALSE(m->GetAmbient(rgb));
    int32_t s = -1;
    EXPECT_FALSE(m->GetShininess(&s));

    m->StoreSpecular(red);
    m->StoreSpecular(green);  // the later one counts
    EXPECT_TRUE(m->GetSpecular(rgb));
    EXPECT_EQ(rgb[1], 1.0f);
    m->StoreAmbient(red);
    m->StoreShininess(64);
    EXPECT_TRUE(m->GetShininess(&s));
    EXPECT_EQ(s, 64);
    // Exact equality also shows that storing specular twice set no further bit.
    EXPECT_EQ(m->presence, MaterialHasDiffuse | MaterialHasSpecular | MaterialHasAmbient | MaterialHasShininess);
    for (int32_t arg : {0, 1, -1}) EXPECT_FALSE(CallSlot<bool>(static_cast<HostMaterial*>(m.get()), 3, arg));
}

TEST(Material, NameIsKeptByteForByte) {
    MaterialPtr m = NewMaterial();
    // The length is given in bytes: nine for the words and the space, and one for the non-ASCII
    // byte.
    m->SetName({"Red Metal\xE9", 10});
    EXPECT_STREQ(m->GetName(), "Red Metal\xE9");
}
