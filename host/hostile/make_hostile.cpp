// Writes made-up 3DS files that push one kind of record to the extreme, to
// see whether anything in ruvhost grows faster than its input:
//   make_hostile OUTPUT_DIR BYTES
// writes OUTPUT_DIR/SHAPE.3ds for every shape below, each about BYTES long
// (the records repeated until the file would pass BYTES), and crate.bmp, the
// texture that the shape "one-texture" names through many DOS paths.
// host/hostile/measure.sh times ruvhost on them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/file_bytes.h"
#include "host/image_io.h"
#include "host/kit/chunk_writer.h"

using namespace fixture;

namespace {

std::string Numbered(const char* prefix, size_t i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%05zu", prefix, i);
    return buffer;
}

void Append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

// As many items as fit in `bytes` beside the fixed part: item(i) appends one
// to body.
size_t Fill(Bytes& body, size_t bytes, const std::function<void(Bytes&, size_t)>& item) {
    size_t i = 0;
    while (body.size() < bytes) item(body, i++);
    return i;
}

// One mesh: vertices, mapping coordinates when uv, faces with the
// sub-chunks after them.
Bytes Mesh(const std::string& name, const std::vector<Point>& points, const std::vector<Tri>& faces,
           const Bytes& faceSubs, bool uv = false) {
    Bytes mesh = Vertices(points);
    if (uv) {
        std::vector<UV> uvs;
        for (size_t i = 0; i < points.size(); ++i) uvs.push_back({points[i].a, points[i].b});
        Append(mesh, MappingCoords(uvs));
    }
    Append(mesh, Faces(faces, faceSubs));
    return Object(name, TriMesh(mesh));
}

// A strip of n faces over n + 2 vertices on a wave, each face with area.
void Strip(size_t n, std::vector<Point>& points, std::vector<Tri>& faces) {
    for (size_t i = 0; i < n + 2; ++i)
        points.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), std::sin(static_cast<float>(i))});
    for (size_t i = 0; i < n; ++i)
        faces.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2), 0});
}

Bytes FaceMaterialOf(const std::string& name, uint16_t face) { return FaceMaterial(name, {face}); }

Bytes File(const Bytes& editor, const Bytes& after = {}) { return Main(Version(3), Chunk(0x3D3D, editor), after); }

constexpr size_t MaxFaces = 65000;

// Many material blocks, one small mesh.
Bytes ManyMaterials(size_t bytes) {
    Bytes editor;
    Fill(editor, bytes, [](Bytes& out, size_t i) {
        Append(out, Material(MaterialName(Numbered("M", i)), Diffuse(ColourB(200, 100, 50))));
    });
    std::vector<Point> points;
    std::vector<Tri> faces;
    Strip(2, points, faces);
    Append(editor, Mesh("m", points, faces, FaceMaterialOf("M00000", 0)));
    return File(editor);
}

// One mesh of a thousand faces whose face-material chunks name materials
// never defined, each a distinct name.
Bytes UndefinedFaceMaterials(size_t bytes) {
    Bytes subs;
    const size_t faceCount = 1000;
    Fill(subs, bytes - faceCount * 20, [](Bytes& out, size_t i) {
        Append(out, FaceMaterialOf(Numbered("U", i), static_cast<uint16_t>(i % faceCount)));
    });
    std::vector<Point> points;
    std::vector<Tri> faces;
    Strip(faceCount, points, faces);
    return File(Mesh("m", points, faces, subs));
}

// Defined materials, each used by one face of one mesh (meshes of at most
// MaxFaces faces): many materials per mesh. Textures: none, crate.bmp named
// by each material through a DOS path of its own, or a file of its own that
// is not there.
enum class Textures { None, OneFileManyPaths, EachMissing };
Bytes DefinedFaceMaterials(size_t bytes, Textures textures) {
    Bytes materials, objects;
    size_t total = 0;
    while (materials.size() + objects.size() < bytes) {
        Bytes subs;
        size_t n = 0;
        for (; n < MaxFaces && materials.size() + objects.size() + subs.size() + n * 40 < bytes; ++n) {
            const std::string name = Numbered("M", total + n);
            const std::string texture = textures == Textures::OneFileManyPaths
                                            ? Numbered("D", total + n) + "\\CRATE.BMP"
                                            : Numbered("T", total + n) + ".BMP";
            Append(materials, textures == Textures::None ? Material(MaterialName(name), Diffuse(ColourB(200, 100, 50)))
                                                         : Material(MaterialName(name), Diffuse(ColourB(200, 100, 50)),
                                                                    TextureMap(MapFilename(texture))));
            Append(subs, FaceMaterialOf(name, static_cast<uint16_t>(n)));
        }
        if (n == 0) break;
        std::vector<Point> points;
        std::vector<Tri> faces;
        Strip(n, points, faces);
        Append(objects, Mesh(Numbered("obj", total), points, faces, subs, textures != Textures::None));
        total += n;
    }
    return File(Join(materials, objects));
}

// Many texture-name chunks in one material's texture map, distinct names.
Bytes ManyTextureNames(size_t bytes) {
    Bytes map;
    Fill(map, bytes, [](Bytes& out, size_t i) { Append(out, MapFilename(Numbered("T", i) + ".BMP")); });
    Bytes editor = Material(MaterialName("M"), Chunk(0xA200, map));
    std::vector<Point> points;
    std::vector<Tri> faces;
    Strip(2, points, faces);
    Append(editor, Mesh("m", points, faces, FaceMaterialOf("M", 0), true));
    return File(editor);
}

// Many objects, each a one-face mesh.
Bytes ManyObjects(size_t bytes) {
    Bytes editor;
    std::vector<Point> points;
    std::vector<Tri> faces;
    Strip(1, points, faces);
    Fill(editor, bytes, [&](Bytes& out, size_t i) { Append(out, Mesh(Numbered("o", i), points, faces, {})); });
    return File(editor);
}

// Object nodes of the keyframer: many objects, each placed twice (one
// instance left out per object).
Bytes KeyframerInstances(size_t bytes) {
    Bytes editor, keyframer;
    std::vector<Point> points;
    std::vector<Tri> faces;
    Strip(1, points, faces);
    for (size_t i = 0; editor.size() + keyframer.size() < bytes; ++i) {
        const std::string name = Numbered("o", i);
        Append(editor, Mesh(name, points, faces, {}));
        for (int copy = 0; copy < 2; ++copy)
            Append(keyframer, Chunk(0xB002, Chunk(0xB010, Str(name), U16(0x4000), U16(0), U16(0xFFFF)),
                                    Chunk(0xB011, Str(copy ? "b" : "a"))));
    }
    return File(editor, Chunk(0xB000, keyframer));
}

// Meshes of three vertices whose faces repeat a corner or name vertices
// that do not exist, half and half.
Bytes BadFaces(size_t bytes) {
    Bytes editor;
    const std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (size_t m = 0; editor.size() < bytes; ++m) {
        const size_t n = std::min(MaxFaces, (bytes - editor.size()) / 8 + 1);
        std::vector<Tri> faces;
        for (size_t i = 0; i < n; ++i)
            faces.push_back(i % 2 ? Tri{0, 0, 1, 0} : Tri{0, 1, static_cast<uint16_t>(3 + i % 60000), 0});
        Append(editor, Mesh(Numbered("bad", m), points, faces, {}));
    }
    return File(editor);
}

// Meshes whose vertices are NaN or infinite but for three, with a face
// over the finite ones and faces over the others.
Bytes NonFiniteVertices(size_t bytes) {
    Bytes editor;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t m = 0; editor.size() < bytes; ++m) {
        const size_t n = std::min(MaxFaces, (bytes - editor.size()) / 12 + 3);
        std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (size_t i = 3; i < n; ++i) points.push_back(i % 2 ? Point{nan, 0, 0} : Point{0, inf, -inf});
        std::vector<Tri> faces{{0, 1, 2, 0}};
        for (size_t i = 3; i + 2 < n && faces.size() < 64; i += 3)
            faces.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2), 0});
        Append(editor, Mesh(Numbered("far", m), points, faces, {}));
    }
    return File(editor);
}

// Keyframer chunks (which the module skips and the walk lists) nested
// inside each other as deep as the bytes allow, after a small mesh. Written
// from the outside in: each header's length covers all below it.
Bytes DeepNesting(size_t bytes) {
    std::vector<Point> points;
    std::vector<Tri> faces;
    Strip(1, points, faces);
    const Bytes editor = Chunk(0x3D3D, Mesh("m", points, faces, {}));
    const Bytes version = Version(3);
    const size_t levels = (bytes - std::min(bytes, editor.size() + version.size() + 6)) / 6;
    Bytes out;
    const size_t total = 6 + version.size() + editor.size() + levels * 6;
    Put16(out, 0x4D4D);
    Put32(out, static_cast<uint32_t>(total));
    Append(out, version);
    Append(out, editor);
    for (size_t i = 0; i < levels; ++i) {
        Put16(out, 0xB000);
        Put32(out, static_cast<uint32_t>((levels - i) * 6));
    }
    return out;
}

// crate.bmp: 64 x 64 checks.
Image Checks() {
    Image image;
    image.width = image.height = 64;
    image.rgb.resize(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = image.Pixel(x, y);
            const bool dark = ((x / 8) + (y / 8)) % 2;
            p[0] = dark ? 60 : 220;
            p[1] = dark ? 40 : 180;
            p[2] = dark ? 20 : 120;
        }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_hostile OUTPUT_DIR BYTES\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    const size_t bytes = std::strtoull(argv[2], nullptr, 10);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const struct {
        const char* name;
        std::function<Bytes(size_t)> make;
    } shapes[] = {
        {"materials", ManyMaterials},
        {"facemat-undefined", UndefinedFaceMaterials},
        {"facemat-defined", [](size_t n) { return DefinedFaceMaterials(n, Textures::None); }},
        {"one-texture", [](size_t n) { return DefinedFaceMaterials(n, Textures::OneFileManyPaths); }},
        {"missing-textures", [](size_t n) { return DefinedFaceMaterials(n, Textures::EachMissing); }},
        {"texture-names", ManyTextureNames},
        {"objects", ManyObjects},
        {"keyframer", KeyframerInstances},
        {"bad-faces", BadFaces},
        {"non-finite", NonFiniteVertices},
        {"deep-nesting", DeepNesting},
    };
    for (const auto& shape : shapes) {
        const Bytes file = shape.make(bytes);
        const std::filesystem::path path = dir / (std::string(shape.name) + ".3ds");
        if (!WriteFileBytes(path, file.data(), file.size())) {
            std::fprintf(stderr, "make_hostile: cannot write %s\n", path.string().c_str());
            return 1;
        }
        std::printf("%s %zu\n", path.string().c_str(), file.size());
    }
    if (!WriteBmp((dir / "crate.bmp").string(), Checks())) {
        std::fprintf(stderr, "make_hostile: cannot write crate.bmp\n");
        return 1;
    }
    return 0;
}
