// Rich 3DS files built with the chunk writer, for the robustness sweeps and
// the fuzz seeds. Part of the host kit (host/kit/).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/kit/chunk_writer.h"

namespace fixture {

// Three materials with every colour and percentage encoding and textures,
// four objects (one a camera without geometry) with mapping coordinates,
// several face-material blocks (one naming a missing material) and
// smoothing groups. Every chunk is read to its end: importing it never
// skips a byte, so every allocation it makes is one that must succeed.
inline Bytes RichFile() {
    return Main(
        Version(3),
        Editor(MeshVersion(3),
               Material(MaterialName("red"), Ambient(ColourB(10, 20, 30)), Diffuse(ColourF(1, 0, 0)),
                        Specular(ColourBGamma(1, 2, 3)), Shininess(PercentI(50)), ShininessStrength(PercentF(20)),
                        Transparency(PercentI(40)), TextureMap(MapFilename("red.bmp"))),
               Material(MaterialName("blue"), Diffuse(ColourFGamma(0, 0, 1)), Transparency(PercentF(10)),
                        TextureMap(MapFilename("blue.bmp"), MapFilename("blue2.bmp"))),
               Material(MaterialName("green"), Diffuse(ColourB(0, 255, 0)), Shininess(PercentF(30))),
               Object("box",
                      TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}}),
                              MappingCoords({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}}),
                              Faces({{0, 1, 2, 7}, {0, 2, 3, 7}, {0, 1, 4, 7}, {1, 2, 4, 7}},
                                    FaceMaterial("red", {0, 1}), FaceMaterial("blue", {2}), Smoothing({1, 2, 4, 8})))),
               Object("tri", TriMesh(Vertices({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}),
                                     Faces({{0, 1, 2, 0}}, FaceMaterial("green", {0}), Smoothing({1})))),
               Object("camera"),
               Object("plane", TriMesh(Vertices({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}),
                                       Faces({{0, 1, 2, 0}, {0, 2, 3, 0}}, FaceMaterial("missing", {0}),
                                             FaceMaterial("red", {1}), FaceMaterial("green", {})),
                                       MappingCoords({{0, 0}, {1, 0}, {1, 1}, {0, 1}})))));
}

// The same kind of content with chunks the importer skips at every level:
// unknown chunks, a material map with a file name, mapping parameters, a
// keyframer block after the editor, and a value chunk longer than its value.
// No skip is 1, 2 or 4 bytes long, so a skip's Read is told apart from a
// value's by its count.
inline Bytes RichFileWithSkips() {
    const Bytes three = Raw({1, 2, 3});
    return Main(
        Version(3), Chunk(0x0100, F32(1.0f), three),
        Editor(
            Chunk(0x3D3E, U32(3), three), Chunk(0x0100, F32(1.0f), three),
            Material(MaterialName("red"), Chunk(0xA100, U16(1), three),
                     Diffuse(ColourB(255, 0, 0), Chunk(0x0099, U32(7), three)),
                     Transparency(PercentI(50), Chunk(0x0032, three)),
                     TextureMap(Chunk(0xA351, three), MapFilename("red.bmp"), Chunk(0xA353, PercentF(1))),
                     Chunk(0xA204, MapFilename("specular.bmp"), Chunk(0xA351, three))),
            Material(MaterialName("blue"), Specular(ColourF(0, 0, 1)), Chunk(0xA220, MapFilename("bump.bmp"))),
            Material(Diffuse(ColourB(1, 2, 3)), TextureMap(MapFilename("unnamed.bmp"))),
            Object("box", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), Chunk(0x4160, Bytes(48, 0)),
                                  Faces({{0, 1, 2, 0}, {0, 2, 3, 0}}, Chunk(0x4131, Str("xy")),
                                        FaceMaterial("red", {0}), FaceMaterial("blue", {1}), Smoothing({3, 5})),
                                  Chunk(0x4165, three))),
            Object("light", Chunk(0x4600, F32(1), F32(2), F32(3)))),
        Chunk(0xB000, Chunk(0xB00A, U16(5), Str("kf")), Chunk(0xB002, Chunk(0xB010, Str("box"), U16(0)))));
}

// One object whose arrays are large: 22,000 vertices (264,000 bytes) with
// mapping coordinates, 40,000 faces (320,000 bytes) with smoothing groups,
// half of them in a face-material block. Blocks of 256 KiB and more are the
// ones the core library keeps for the next import once they are freed.
// Every chunk is read to its end, as in RichFile.
inline Bytes RichFileWithLargeArrays() {
    constexpr int vertices = 22000, faces = 40000;
    std::vector<Point> points;
    std::vector<UV> coords;
    for (int i = 0; i < vertices; ++i) {
        const float x = static_cast<float>(i % 150), y = static_cast<float>(i / 150);
        points.push_back({x, y, static_cast<float>((i * 7) % 13)});
        coords.push_back({x / 150, y / 150});
    }
    std::vector<Tri> tris;
    std::vector<uint32_t> groups;
    std::vector<uint16_t> red;
    for (int i = 0; i < faces; ++i) {
        const auto at = [&](int k) { return static_cast<uint16_t>((i + k * 151) % vertices); };
        tris.push_back({at(0), at(1), at(2), static_cast<uint16_t>(i & 7)});
        groups.push_back(1u << (i % 32));
        if (i % 2 == 0) red.push_back(static_cast<uint16_t>(i));
    }
    return Main(Version(3), Editor(MeshVersion(3), Material(MaterialName("red"), Diffuse(ColourF(1, 0, 0))),
                                   Object("large", TriMesh(Vertices(points), MappingCoords(coords),
                                                           Faces(tris, FaceMaterial("red", red), Smoothing(groups))))));
}

// Small seeds for the fuzzer, one per area of the format.
inline std::vector<std::pair<std::string, Bytes>> Seeds() {
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"rich", RichFile()},
        {"rich_skips", RichFileWithSkips()},
        {"empty_main", Main()},
        {"object", Main(Editor(Object("o", TriMesh(Vertices({{1, 2, 3}}), Faces({{0, 0, 0, 0}})))))},
        {"materials", Main(Editor(Material(MaterialName("m"), Shininess(PercentF(1e10f))),
                                  Material(MaterialName("m"), MaterialName("n")),
                                  Object("o", TriMesh(Faces({{0, 1, 2, 0}, {2, 1, 0, 0}}, FaceMaterial("m", {1}),
                                                            FaceMaterial("n", {0, 5}))))))},
        {"two_face_blocks",
         Main(Editor(Material(MaterialName("a")), Material(MaterialName("b")),
                     Object("o", TriMesh(Faces({{0, 1, 2, 0}}, FaceMaterial("a", {0}), FaceMaterial("b", {0})),
                                         Faces({{0, 1, 2, 0}, {1, 2, 0, 0}}, FaceMaterial("a", {1, 2}),
                                               Smoothing({1, 2, 3}))))))},
        {"colours", Main(Editor(Material(MaterialName("c"), Ambient(ColourF(1.5f, -0.25f, 0)),
                                         Specular(ColourB(1, 2, 3), ColourBGamma(4, 5, 6)), Transparency(PercentI(40)),
                                         Transparency())))},
    };
    return seeds;
}

}  // namespace fixture
