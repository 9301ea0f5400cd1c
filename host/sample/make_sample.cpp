// Writes the bundled sample: sample.3ds and the texture image it names.
//   make_sample OUTPUT_DIR
// The scene: a textured crate with smoothing groups, a pyramid whose faces
// use two materials, a floor, and a camera (an object without geometry);
// materials in byte and float colours. The file stores the texture's name in
// upper case, as DOS tools did, while the image file is written in lower
// case.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/file_bytes.h"
#include "host/image_io.h"
#include "host/kit/chunk_writer.h"

using namespace fixture;

namespace {

// Axis-aligned box, four vertices per side so that every side has its own
// mapping coordinates and smoothing group.
struct BoxParts {
    std::vector<Point> points;
    std::vector<UV> uvs;
    std::vector<Tri> faces;
    std::vector<uint32_t> groups;
};

BoxParts Box(Point lo, Point hi) {
    BoxParts box;
    // Each side: four corners counter-clockwise seen from outside.
    const Point sides[6][4] = {
        {{lo.a, lo.b, lo.c}, {hi.a, lo.b, lo.c}, {hi.a, lo.b, hi.c}, {lo.a, lo.b, hi.c}},  // front (-b)
        {{hi.a, hi.b, lo.c}, {lo.a, hi.b, lo.c}, {lo.a, hi.b, hi.c}, {hi.a, hi.b, hi.c}},  // back (+b)
        {{hi.a, lo.b, lo.c}, {hi.a, hi.b, lo.c}, {hi.a, hi.b, hi.c}, {hi.a, lo.b, hi.c}},  // right (+a)
        {{lo.a, hi.b, lo.c}, {lo.a, lo.b, lo.c}, {lo.a, lo.b, hi.c}, {lo.a, hi.b, hi.c}},  // left (-a)
        {{lo.a, lo.b, hi.c}, {hi.a, lo.b, hi.c}, {hi.a, hi.b, hi.c}, {lo.a, hi.b, hi.c}},  // top (+c)
        {{lo.a, hi.b, lo.c}, {hi.a, hi.b, lo.c}, {hi.a, lo.b, lo.c}, {lo.a, lo.b, lo.c}},  // bottom (-c)
    };
    const UV corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int s = 0; s < 6; ++s) {
        auto base = static_cast<uint16_t>(box.points.size());
        for (int k = 0; k < 4; ++k) {
            box.points.push_back(sides[s][k]);
            box.uvs.push_back(corners[k]);
        }
        box.faces.push_back({base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), 7});
        box.faces.push_back({base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), 7});
        box.groups.push_back(1u << s);
        box.groups.push_back(1u << s);
    }
    return box;
}

// Planks with dark seams and a frame: 64 x 64.
Image CrateTexture() {
    Image image;
    image.width = image.height = 64;
    image.rgb.resize(64 * 64 * 3);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = image.Pixel(x, y);
            const bool frame = x < 6 || x >= 58 || y < 6 || y >= 58;
            const bool seam = (y % 13) == 0;
            const bool brace = x - y >= -3 && x - y <= 3;
            int shade = 170 + ((x * 7 + y * 3) % 11) - 5;
            if (seam) shade = 110;
            if (frame || brace) shade = 125;
            p[0] = static_cast<uint8_t>(shade);
            p[1] = static_cast<uint8_t>(shade * 3 / 4);
            p[2] = static_cast<uint8_t>(shade * 2 / 5);
        }
    }
    return image;
}

Bytes Scene() {
    BoxParts crate = Box({-2.5f, -1.0f, 0.0f}, {-0.5f, 1.0f, 2.0f});

    // Pyramid: base corners 0..3, apex 4. Two sides red, two blue; the base
    // is left out of every face-material block and so falls back to the
    // first listed material.
    const std::vector<Point> pyramid = {
        {0.5f, -1.25f, 0.0f}, {3.0f, -1.25f, 0.0f}, {3.0f, 1.25f, 0.0f}, {0.5f, 1.25f, 0.0f}, {1.75f, 0.0f, 2.5f}};
    const std::vector<Tri> pyramidFaces = {{0, 1, 4, 0}, {1, 2, 4, 0}, {2, 3, 4, 0},
                                           {3, 0, 4, 0}, {0, 2, 1, 0}, {0, 3, 2, 0}};

    const std::vector<Point> floor = {{-4, -3, 0}, {4, -3, 0}, {4, 3, 0}, {-4, 3, 0}};

    // Camera: position, target, roll, lens; the importer makes a mesh of its
    // object without geometry.
    Bytes camera = Join(F32(6), F32(-8), F32(5), F32(0), F32(0), F32(1), F32(0), F32(35));

    return Main(
        Version(3),
        Editor(MeshVersion(3),
               Material(MaterialName("CRATE"), Ambient(ColourB(60, 40, 20)), Diffuse(ColourB(200, 150, 90)),
                        Specular(ColourB(255, 255, 255)), Shininess(PercentI(25)),
                        TextureMap(PercentI(100), MapFilename("CRATE.BMP"))),
               Material(MaterialName("RED PAINT"), Ambient(ColourB(50, 0, 0)), Diffuse(ColourB(200, 30, 30)),
                        Specular(ColourF(0.9f, 0.9f, 0.9f)), Shininess(PercentF(60.0f))),
               Material(MaterialName("BLUE GLASS"), Ambient(ColourF(0.0f, 0.0f, 0.1f)),
                        Diffuse(ColourF(0.15f, 0.3f, 0.75f)), Specular(ColourF(1.0f, 1.0f, 1.0f)),
                        Transparency(PercentI(30))),
               Material(MaterialName("FLOOR"), Diffuse(ColourF(0.45f, 0.5f, 0.45f), ColourFGamma(0.6f, 0.65f, 0.6f))),
               Object("Crate", TriMesh(Vertices(crate.points), MappingCoords(crate.uvs),
                                       Faces(crate.faces, FaceMaterial("CRATE", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                                             Smoothing(crate.groups)))),
               Object("Pyramid", TriMesh(Vertices(pyramid), Faces(pyramidFaces, FaceMaterial("RED PAINT", {0, 2}),
                                                                  FaceMaterial("BLUE GLASS", {1, 3})))),
               Object("Floor",
                      TriMesh(Vertices(floor), Faces({{0, 1, 2, 0}, {0, 2, 3, 0}}, FaceMaterial("FLOOR", {0, 1})))),
               Object("Camera01", Chunk(0x4700, camera))),
        // Keyframer data: the importer skips it.
        Chunk(0xB000, Chunk(0xB00A, U16(5), Str("SAMPLE"), U32(100))));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const Bytes scene = Scene();
    if (!WriteFileBytes(dir / "sample.3ds", scene.data(), scene.size())) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", (dir / "sample.3ds").string().c_str());
        return 1;
    }
    if (!WriteBmp((dir / "crate.bmp").string(), CrateTexture())) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", (dir / "crate.bmp").string().c_str());
        return 1;
    }
    return 0;
}
