// Small 3DS files for the ruvhost tests, built with the chunk writer.
#pragma once

#include "host/kit/chunk_writer.h"

namespace hosttest {

using namespace fixture;

// A wall with a textured, smoothed material in byte colours; a window whose
// faces use two materials (one in float colours); a camera without geometry.
inline Bytes TwoObjects() {
    return Main(
        Version(3),
        Editor(MeshVersion(3),
               Material(MaterialName("Brick"), Ambient(ColourB(40, 20, 10)), Diffuse(ColourB(180, 60, 30)),
                        Specular(ColourF(0.5f, 0.5f, 0.5f)), Shininess(PercentI(50)), Transparency(PercentI(25)),
                        TextureMap(MapFilename("BRICK.PNG"))),
               Material(MaterialName("Glass"), Diffuse(ColourF(0.25f, 0.5f, 1.0f)), Shininess(PercentF(10.0f))),
               Object("Wall",
                      TriMesh(Vertices({{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 0, 1}}),
                              MappingCoords({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                              Faces({{0, 1, 2, 7}, {0, 2, 3, 7}}, FaceMaterial("Brick", {0, 1}), Smoothing({1, 2})))),
               Object("Window", TriMesh(Vertices({{0.5f, -0.1f, 0.25f},
                                                  {1.5f, -0.1f, 0.25f},
                                                  {1.5f, -0.1f, 0.75f},
                                                  {0.5f, -0.1f, 0.75f},
                                                  {1, -0.2f, 0.5f}}),
                                        Faces({{0, 1, 4, 0}, {1, 2, 4, 0}, {2, 3, 4, 0}}, FaceMaterial("Glass", {0, 2}),
                                              FaceMaterial("Brick", {1})))),
               Object("Camera01", Chunk(0x4700, F32(1), F32(-5), F32(1), F32(1), F32(0), F32(0.5f), F32(0), F32(50)))));
}

// What real files hold now and then: a material name that is not UTF-8, a
// name with a quote, an object with an empty name, a face naming a vertex
// that does not exist, a face material that was never defined, fewer
// mapping coordinates than vertices, vertices in two blocks, chunks the
// importer skips.
inline Bytes OddCases() {
    return Main(Editor(
        Chunk(0x0100, F32(1)), Material(MaterialName("Caf\xE9"), ColourB(1, 2, 3)),
        Material(MaterialName("Say \"hi\""), Ambient(ColourFGamma(0.125f, 0.25f, 0.5f))),
        Object("", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}}), Vertices({{0, 1, 0}}), MappingCoords({{0.5f, 0.5f}}),
                           Faces({{0, 1, 2, 0}, {0, 1, 5, 0}}, FaceMaterial("Caf\xE9", {0, 1})))),
        Object("Ghost", TriMesh(Vertices({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}),
                                Faces({{0, 1, 2, 0}, {0, 2, 1, 0}}, FaceMaterial("Missing", {0}),
                                      FaceMaterial("Say \"hi\"", {1}), Smoothing({0, 4294967295u})))),
        Object("Lamp", Chunk(0x4600, F32(0), F32(0), F32(3)))));
}

// One square, seen square on from the front, filling the view: diffuse
// 200, 40, 20; with mapping coordinates from (0, 0) at the bottom left to
// (1, 1) at the top right and, when texture is given, that texture.
inline Bytes FrontSquare(const char* texture = nullptr) {
    Bytes material =
        texture ? Material(MaterialName("Paint"), Diffuse(ColourB(200, 40, 20)), TextureMap(MapFilename(texture)))
                : Material(MaterialName("Paint"), Diffuse(ColourB(200, 40, 20)));
    return Main(Editor(material,
                       Object("Square", TriMesh(Vertices({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}),
                                                MappingCoords({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                                                Faces({{0, 1, 2, 0}, {0, 2, 3, 0}}, FaceMaterial("Paint", {0, 1}))))));
}

}  // namespace hosttest
