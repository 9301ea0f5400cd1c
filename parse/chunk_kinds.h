// The 3DS chunk kinds this system knows: one row per kind. The importer's
// enum of ids, ruvhost's chunk-tree labels and marks, and the benchmark
// generator are all expanded from this table.
//
// Columns:
//   Name    the kind's name: the enum has Chunk<Name> (and Chunk<Name>Last
//           for a range of ids)
//   First, Last   its id, or the range of ids it covers
//   Label   the name ruvhost shows
//   In      where the importer reads it: directly inside a chunk whose
//           Opens column is this place. Anywhere else the importer skips it
//           like any unknown chunk. Skipped: the importer never reads it
//           (ruvhost still names it and shows its inside)
//   Opens   the place its children stand in (None: the importer reads no
//           children of it)
//   Body    how its body is laid out, for showing it: values only
//           (Data), sub-chunks only (Children), a zero-terminated name then
//           sub-chunks (NameThenChildren), a count and that many 8-byte
//           faces then sub-chunks (FacesThenChildren), 12 bytes of position
//           then sub-chunks (PositionThenChildren)
//   Reader  the importer's reader that takes it, "" for Skipped rows
//
// To teach the importer a new kind: add its row here (the enum follows),
// then read Chunk<Name> in the reader of its parent (see README.md).
#pragma once

#include <cstdint>

// X(Name, First, Last, Label, In, Opens, Body, Reader)
#define IMPORT3DS_CHUNK_KINDS(X)                                                                                     \
    X(Main, 0x4D4D, 0x4D4D, "main", File, Main, Children, "Import")                                                  \
    X(Version, 0x0002, 0x0002, "version", Main, None, Data, "ReadMainChild")                                         \
    X(Editor, 0x3D3D, 0x3D3D, "editor", Main, Editor, Children, "ReadEditorBlock")                                   \
    X(MeshVersion, 0x3D3E, 0x3D3E, "mesh version", Editor, None, Data, "ReadEditorBlock")                            \
    X(Object, 0x4000, 0x4000, "object", Editor, Object, NameThenChildren, "ReadObjectBlock")                         \
    X(TriangleMesh, 0x4100, 0x4100, "triangle mesh", Object, TriangleMesh, Children, "ReadTriangleMesh")             \
    X(Vertices, 0x4110, 0x4110, "vertices", TriangleMesh, None, Data, "ReadTriangleMesh")                            \
    X(Faces, 0x4120, 0x4120, "faces", TriangleMesh, Faces, FacesThenChildren, "ReadFaces")                           \
    X(FaceMaterial, 0x4130, 0x4130, "face material", Faces, None, Data, "ReadFaceMaterial")                          \
    X(MappingCoords, 0x4140, 0x4140, "mapping coordinates", TriangleMesh, None, Data, "ReadTriangleMesh")            \
    X(SmoothingGroups, 0x4150, 0x4150, "smoothing groups", Faces, None, Data, "ReadSmoothingGroups")                 \
    X(Material, 0xAFFF, 0xAFFF, "material", Editor, Material, Children, "ReadMaterialBlock")                         \
    X(MaterialName, 0xA000, 0xA000, "material name", Material, None, Data, "ReadMaterialBlock")                      \
    X(Ambient, 0xA010, 0xA010, "ambient", Material, Colour, Children, "ReadColour")                                  \
    X(Diffuse, 0xA020, 0xA020, "diffuse", Material, Colour, Children, "ReadColour")                                  \
    X(Specular, 0xA030, 0xA030, "specular", Material, Colour, Children, "ReadColour")                                \
    X(Shininess, 0xA040, 0xA040, "shininess", Material, Percentage, Children, "ReadPercentage")                      \
    X(ShininessStrength, 0xA041, 0xA041, "shininess strength", Material, Percentage, Children, "ReadPercentage")     \
    X(Transparency, 0xA050, 0xA050, "transparency", Material, Percentage, Children, "ReadPercentage")                \
    X(TransparencyFalloff, 0xA052, 0xA052, "transparency falloff", Material, Percentage, Children, "ReadPercentage") \
    X(ReflectionBlur, 0xA053, 0xA053, "reflection blur", Material, Percentage, Children, "ReadPercentage")           \
    X(SelfIllumination, 0xA084, 0xA084, "self illumination", Material, Percentage, Children, "ReadPercentage")       \
    X(TextureMap, 0xA200, 0xA200, "texture map", Material, TextureMap, Children, "ReadTextureMap")                   \
    X(MaterialMap, 0xA201, 0xA220, "material map", Material, MaterialMap, Children, "ReadMapBlock")                  \
    X(MapFilename, 0xA300, 0xA300, "map file name", TextureMap, None, Data, "ReadTextureMap")                        \
    X(ColourFloat, 0x0010, 0x0010, "float colour", Colour, None, Data, "ReadColour")                                 \
    X(ColourBytes, 0x0011, 0x0011, "byte colour", Colour, None, Data, "ReadColour")                                  \
    X(ColourBytesGamma, 0x0012, 0x0012, "byte colour, gamma", Colour, None, Data, "ReadColour")                      \
    X(ColourFloatGamma, 0x0013, 0x0013, "float colour, gamma", Colour, None, Data, "ReadColour")                     \
    X(PercentInt, 0x0030, 0x0030, "integer percentage", Percentage, None, Data, "ReadPercentage")                    \
    X(PercentFloat, 0x0031, 0x0031, "float percentage", Percentage, None, Data, "ReadPercentage")                    \
    X(MasterScale, 0x0100, 0x0100, "master scale", Skipped, None, Data, "")                                          \
    X(BackgroundColour, 0x1200, 0x1200, "background colour", Skipped, None, Children, "")                            \
    X(AmbientLight, 0x2100, 0x2100, "ambient light", Skipped, None, Children, "")                                    \
    X(HiddenObject, 0x4010, 0x4010, "hidden object", Skipped, None, Data, "")                                        \
    X(LocalAxes, 0x4160, 0x4160, "local axes", Skipped, None, Data, "")                                              \
    X(ObjectColour, 0x4165, 0x4165, "object colour", Skipped, None, Data, "")                                        \
    X(Light, 0x4600, 0x4600, "light", Skipped, None, PositionThenChildren, "")                                       \
    X(Camera, 0x4700, 0x4700, "camera", Skipped, None, Data, "")                                                     \
    X(MapParameters, 0xA351, 0xA351, "mapping parameters", Skipped, None, Data, "")                                  \
    X(MapBlurPercent, 0xA353, 0xA353, "blur percent", Skipped, None, Data, "")                                       \
    X(Keyframer, 0xB000, 0xB000, "keyframer", Skipped, None, Children, "")                                           \
    X(KeyframeNode, 0xB001, 0xB007, "keyframe node", Skipped, None, Children, "")                                    \
    X(KeyframeFrames, 0xB008, 0xB008, "keyframe frames", Skipped, None, Data, "")                                    \
    X(KeyframeHeader, 0xB00A, 0xB00A, "keyframe header", Skipped, None, Data, "")

namespace import3ds {

// Where a chunk stands: the file itself, or inside a chunk whose Opens
// column names the place.
enum class ChunkPlace : uint8_t {
    None,
    Skipped,
    File,
    Main,
    Editor,
    Object,
    TriangleMesh,
    Faces,
    Material,
    Colour,
    Percentage,
    TextureMap,
    MaterialMap,
};

enum class ChunkBody : uint8_t { Data, Children, NameThenChildren, FacesThenChildren, PositionThenChildren };

// Chunk<Name> for every kind; Chunk<Name>Last closes a range of ids.
enum ChunkId : uint16_t {
#define IMPORT3DS_CHUNK_ID(name, first, last, label, in, opens, body, reader) \
    Chunk##name = first, Chunk##name##Last = last,
    IMPORT3DS_CHUNK_KINDS(IMPORT3DS_CHUNK_ID)
#undef IMPORT3DS_CHUNK_ID
};

struct ChunkKind {
    uint16_t first, last;
    const char* name;
    const char* label;
    ChunkPlace in;
    ChunkPlace opens;
    ChunkBody body;
    const char* reader;
};

inline constexpr ChunkKind ChunkKinds[] = {
#define IMPORT3DS_CHUNK_ROW(name, first, last, label, in, opens, body, reader) \
    {first, last, #name, label, ChunkPlace::in, ChunkPlace::opens, ChunkBody::body, reader},
    IMPORT3DS_CHUNK_KINDS(IMPORT3DS_CHUNK_ROW)
#undef IMPORT3DS_CHUNK_ROW
};

// The kind the importer reads for id directly inside a chunk that opens
// place, or null when it skips it there.
constexpr const ChunkKind* FindReadKind(ChunkPlace place, uint16_t id) {
    for (const ChunkKind& kind : ChunkKinds)
        if (kind.in == place && id >= kind.first && id <= kind.last) return &kind;
    return nullptr;
}

// Any kind of the table for id, read somewhere or only named, or null.
constexpr const ChunkKind* FindAnyKind(uint16_t id) {
    for (const ChunkKind& kind : ChunkKinds)
        if (id >= kind.first && id <= kind.last) return &kind;
    return nullptr;
}

}  // namespace import3ds
