// The material block and its map blocks.
#include "parse/readers.h"
#include "parse/chunk_kinds.h"
#include "parse/single_precision.h"
#include "platform/messages.h"

namespace import3ds {

namespace {

constexpr float ShininessFactor = 1.27f;
constexpr float TransparencyFactor = 0.01f;

// p * 1.27 in single precision, rounded half to even; NaN and anything
// outside the 32-bit range give INT32_MIN. Neither step follows the
// caller's floating-point mode.
int32_t ShininessFromPercent(float percent) {
    int32_t rounded;
    if (!single_precision::RoundToInt32(single_precision::Multiply(percent, ShininessFactor), rounded))
        return INT32_MIN;
    return rounded;
}

}  // namespace

void ChunkReaders::ReadMaterialBlock(ChunkCursor& cursor) {
    Material* material = Material::Create();
    if (!material) throw ulx::ErrorX(messages::AllocationError);
    // The reader's until its name hands it to the library.
    Hold<Material> hold(material);
    float keptTransparency = 0.0f;
    ForEachChild(cursor, [&](ChunkCursor& child) {
        float colour[3] = {0.0f, 0.0f, 0.0f};
        float shininess = 0.0f;
        float percent = 0.0f;
        switch (child.id) {
        case ChunkMaterialName: {
            const ulx::strptr name = ReadName(child);
            hold.HandOver();  // the library owns it from here, whatever happens
            materialLibrary.Register(name, material);
            material->SetName(name);
            break;
        }
        case ChunkAmbient:
            ReadColour(child, colour);
            material->StoreAmbient(colour);
            break;
        case ChunkDiffuse:
            ReadColour(child, colour);
            material->StoreDiffuse(colour);
            break;
        case ChunkSpecular:
            ReadColour(child, colour);
            material->StoreSpecular(colour);
            break;
        case ChunkShininess:
            ReadPercentage(child, shininess);
            material->StoreShininess(ShininessFromPercent(shininess));
            break;
        case ChunkTransparency:
            ReadPercentage(child, percent);
            keptTransparency = percent;
            break;
        case ChunkShininessStrength:
        case ChunkTransparencyFalloff:
        case ChunkReflectionBlur:
        case ChunkSelfIllumination:
            ReadPercentage(child, percent);  // read and dropped
            break;
        case ChunkTextureMap: ReadTextureMap(child, *material); break;
        default:
            if (child.id >= ChunkMaterialMap && child.id <= ChunkMaterialMapLast) ReadMapBlock(child);
            break;
        }
    });
    // Once, after the last sub-chunk. An ordered comparison: 0.0, -0.0 and
    // NaN leave it opaque.
    if (keptTransparency < 0.0f || keptTransparency > 0.0f)
        material->transparency = single_precision::Multiply(keptTransparency, TransparencyFactor);
}

void ChunkReaders::ReadTextureMap(ChunkCursor& cursor, Material& material) {
    ForEachChild(cursor, [&](ChunkCursor& child) {
        if (child.id != ChunkMapFilename) return;
        const ulx::strptr file = ReadName(child);  // zero-terminated, as the host wants it
        // Without a texture service there is no handle to have.
        material.textureHandle = host ? host->LoadTexture(file.chars) : 0;
    });
}

void ChunkReaders::ReadMapBlock(ChunkCursor& cursor) {
    // Only the sub-chunk headers are read and checked; the host is not asked
    // for these maps' files.
    ForEachChild(cursor, [](ChunkCursor&) {});
}

}  // namespace import3ds
