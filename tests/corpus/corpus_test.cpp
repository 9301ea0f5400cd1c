// Real 3DS files written by other programs, imported through the built module
// as a host imports them: loaded at run time, factory, CreateImporter, AddRef,
// Import over the file's bytes, read through the host's interfaces, Release.
//
// The files live in a shared folder beside the source tree, listed in its
// SOURCES.tsv (first column: path inside the folder). IMPORT3DS_CORPUS_DIR in
// the environment overrides the folder that the build names. Without the
// folder every test here is skipped.
//
// Where lib3ds reads a file, the meshes (names, vertices, faces, mapping
// coordinates, smoothing groups, face materials), the materials they reach
// (colours, shininess, transparency, texture) and the texture file names
// that the host is asked to load must agree with what lib3ds reads.
// lib3ds presents its data differently in four ways, and the comparison
// accounts for each of them rather than excusing whole files:
//   1. lib3ds keeps its meshes sorted by name; the importer keeps file order.
//      Both sides are sorted by name before they are paired. (File order is
//      checked on its own against a walk of the file's chunks.)
//   2. lib3ds mirrors the points of a mesh whose 0x4160 matrix has a negative
//      determinant (mirror in the mesh's local x). The importer stores points
//      as the file holds them. The test undoes the mirror in double precision
//      and compares with a tolerance for those meshes; every other mesh must
//      match bit for bit.
//   3. lib3ds files a named object without a triangle mesh as a camera or a
//      light, or drops it when it is neither; the importer makes a Mesh
//      without geometry for every named object. Cameras and lights count as
//      empty meshes here, and an empty Mesh whose name lib3ds does not have
//      counts as dropped.
//   4. lib3ds stores each face's material by name, leaving unlisted faces
//      without one, and it knows every material of the file. The importer
//      resolves the name against the materials read so far and gives faces
//      that no block lists material 0. Face materials are compared only for
//      the faces that lib3ds gives a material.
// Cases where lib3ds differs from the importer by rule but that no corpus
// file holds: a second vertex or mapping block in one triangle mesh (lib3ds
// keeps the last, the importer appends); a face-material block naming a
// material that comes later in the file (lib3ds keeps the name, the importer
// gives a null entry); a colour chunk holding both 0x0011 and 0x0012 (lib3ds
// takes 0x0012 wherever it stands, the importer the last one); a texture map
// block with two file names (the host is asked for both, lib3ds keeps the
// last). A file that held one would fail here, naming the mesh and what
// differs. An object name of 64 bytes or more makes lib3ds refuse the whole
// file, which is then not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef IMPORT3DS_HAVE_LIB3DS
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#endif

#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"
#include "platform/host/interfaces.h"

namespace fs = std::filesystem;

namespace {

fs::path CorpusDir() {
    if (const char* env = std::getenv("IMPORT3DS_CORPUS_DIR"); env && *env) return env;
    return IMPORT3DS_CORPUS_DIR;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The corpus files in the order SOURCES.tsv lists them.
std::vector<std::string> ListedFiles(const fs::path& dir) {
    std::ifstream in(dir / "SOURCES.tsv");
    std::vector<std::string> files;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::string path = line.substr(0, line.find('\t'));
        if (!path.empty()) files.push_back(path);
    }
    return files;
}

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Dword(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A complete 3DS file begins with a main chunk (0x4D4D) whose declared length
// is valid and lies within the file. Such a file must import; any other must
// give null. (A chunk tree that is broken inside a complete main chunk would
// give null too; no corpus file has one, and the test would name the file.)
bool HoldsCompleteMainChunk(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 6) return false;
    auto length = static_cast<int32_t>(Dword(bytes, 2));
    return Word(bytes, 0) == 0x4D4D && length >= 6 && static_cast<size_t>(length) <= bytes.size();
}

// The names of the named objects (0x4000) of every editor block (0x3D3D) of
// the main chunk, in stream order, found by a walk of this test's own that
// goes no deeper than the names. Null when a chunk on the way does not fit
// into its parent.
std::optional<std::vector<std::string>> ObjectNamesInStreamOrder(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> names;
    // Calls visit(id, bodyStart, end) for each child in [begin, end).
    auto children = [&](size_t begin, size_t end, auto&& visit) {
        for (size_t at = begin; at < end;) {
            if (end - at < 6) return false;
            uint32_t length = Dword(bytes, at + 2);
            if (length < 6 || length > end - at) return false;
            if (!visit(Word(bytes, at), at + 6, at + length)) return false;
            at += length;
        }
        return true;
    };
    bool fits = children(6, Dword(bytes, 2), [&](uint16_t id, size_t body, size_t end) {
        if (id != 0x3D3D) return true;
        return children(body, end, [&](uint16_t childId, size_t name, size_t objectEnd) {
            if (childId != 0x4000) return true;
            auto zero = std::find(bytes.begin() + static_cast<ptrdiff_t>(name),
                                  bytes.begin() + static_cast<ptrdiff_t>(objectEnd), 0);
            if (zero == bytes.begin() + static_cast<ptrdiff_t>(objectEnd)) return false;
            names.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(name), zero);
            return true;
        });
    });
    if (!fits) return std::nullopt;
    return names;
}

// What the host reads of one Material.
struct MaterialRecord {
    std::string name;
    std::optional<std::array<float, 3>> ambient, diffuse, specular;
    std::optional<int32_t> shininess;
    float transparency = 0;
    std::optional<std::string> texture;  // the file name whose handle it holds
};

// What the host reads of one Mesh.
struct MeshRecord {
    std::string name;
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<MappingCoord> mapping;
    std::vector<uint32_t> smoothing;  // empty when the mesh has none
    // Per face, when the mesh has materials: the name of the face's Material,
    // or nothing when its entry is null (a name not registered when read).
    std::vector<std::optional<std::string>> faceMaterial;
    std::vector<std::optional<MaterialRecord>> materials;  // nothing for a null entry
};

struct ImportResult {
    bool scene = false;
    std::vector<MeshRecord> meshes;
    std::vector<std::string> textures;  // the names the host was asked to load, in order
};

// textures: the names the host was asked to load; RecordingHost hands out
// the handles 100, 101, ... in that order.
MaterialRecord ReadMaterial(HostMaterial* material, int32_t texture, const std::vector<std::string>& textures) {
    MaterialRecord record;
    record.name = material->GetName();
    auto colour = [](bool present, const std::array<float, 3>& rgb) {
        return present ? std::optional<std::array<float, 3>>(rgb) : std::nullopt;
    };
    std::array<float, 3> rgb{};
    record.ambient = colour(material->GetAmbient(rgb.data()), rgb);
    record.diffuse = colour(material->GetDiffuse(rgb.data()), rgb);
    record.specular = colour(material->GetSpecular(rgb.data()), rgb);
    int32_t shininess = 0;
    if (material->GetShininess(&shininess)) record.shininess = shininess;
    record.transparency = material->GetTransparency();
    auto handle = static_cast<size_t>(texture - 100);
    if (texture != 0) record.texture = handle < textures.size() ? textures[handle] : "(unknown handle)";
    return record;
}

MeshRecord ReadMesh(HostMesh* mesh, const std::vector<std::string>& textures) {
    MeshRecord record;
    record.name = mesh->GetName();
    const Vertex* vertices = mesh->GetVertices();
    record.vertices.assign(vertices, vertices + mesh->GetVertexCount());
    record.faces.resize(static_cast<size_t>(mesh->GetFaceCount()));
    if (!record.faces.empty()) mesh->CopyFaces(record.faces.data());
    const MappingCoord* mapping = mesh->GetMappingCoords();
    record.mapping.assign(mapping, mapping + mesh->GetMappingCoordCount());
    if (mesh->HasSmoothingGroups()) {
        const uint32_t* groups = mesh->GetSmoothingGroups();
        record.smoothing.assign(groups, groups + record.faces.size());
    }
    // One index per face with two or more materials; with one, every face
    // uses entry 0; with none, no face has a material.
    int32_t materialCount = mesh->GetMaterialCount();
    const int32_t* indices = mesh->GetFaceMaterialIndices();
    for (size_t face = 0; face < record.faces.size() && materialCount > 0; ++face) {
        auto index = static_cast<uint32_t>(materialCount == 1 ? 0 : indices[face]);
        const char* name = mesh->GetMaterialName(index);
        record.faceMaterial.push_back(name ? std::optional<std::string>(name) : std::nullopt);
    }
    for (int32_t i = 0; i < materialCount; ++i) {
        auto index = static_cast<uint32_t>(i);
        HostMaterial* material = mesh->GetMaterial(index);
        record.materials.push_back(
            material ? std::optional(ReadMaterial(material, mesh->GetMaterialTexture(index), textures)) : std::nullopt);
    }
    return record;
}

// One import on a given importer; the records are copied out while the
// importer (which owns the materials) lives.
ImportResult ImportWith(HostImporter* importer, const std::vector<uint8_t>& bytes) {
    MemoryStream stream(bytes);
    RecordingHost host;
    ImportResult result;
    HostScene* scene = importer->Import(&host, &stream);
    EXPECT_TRUE(stream.others == OtherCalls{} && host.others == OtherCalls{})
        << "stream: " << stream.others.Describe() << "; host: " << host.others.Describe();
    result.scene = scene != nullptr;
    result.textures = host.names;
    if (scene) {
        for (int32_t i = 0; i < scene->GetMeshCount(); ++i) {
            HostMesh* mesh = scene->GetMesh(i);
            EXPECT_NE(mesh, nullptr) << "mesh " << i;
            if (mesh) result.meshes.push_back(ReadMesh(mesh, host.names));
        }
    }
    return result;
}

class CorpusTest : public testing::Test {
protected:
    void SetUp() override {
        dir = CorpusDir();
        if (!fs::exists(dir / "SOURCES.tsv")) {
            GTEST_SKIP() << "no corpus of real 3DS files at " << dir
                         << " (set IMPORT3DS_CORPUS_DIR to a folder with SOURCES.tsv)";
        }
        files = ListedFiles(dir);
        ASSERT_FALSE(files.empty()) << dir / "SOURCES.tsv"
                                    << " lists no file";
        ASSERT_NE(module.factory(), nullptr) << "cannot load " << IMPORT3DS_MODULE;
    }

    std::vector<uint8_t> Bytes(const std::string& file) {
        EXPECT_TRUE(fs::is_regular_file(dir / file)) << file << " is listed but missing";
        return ReadBytes(dir / file);
    }

    // A fresh importer for one import, released afterwards.
    ImportResult Import(const std::vector<uint8_t>& bytes) {
        HostImporter* importer = module.factory()->CreateImporter();
        EXPECT_NE(importer, nullptr);
        if (!importer) return {};
        EXPECT_EQ(importer->AddRef(), 1);
        ImportResult result = ImportWith(importer, bytes);
        EXPECT_EQ(importer->Release(), 0);
        return result;
    }

    fs::path dir;
    std::vector<std::string> files;
    ImportModule module{IMPORT3DS_MODULE};
};

bool SameFaces(const std::vector<Face>& a, const std::vector<Face>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Face& x, const Face& y) {
        return x.first == y.first && x.second == y.second && x.third == y.third;
    });
}

// Equal vertices, faces and mapping coordinates, floats compared bit for bit.
bool SameGeometry(const MeshRecord& a, const MeshRecord& b) {
    auto sameBytes = [](const auto& x, const auto& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
    };
    return sameBytes(a.vertices, b.vertices) && SameFaces(a.faces, b.faces) && sameBytes(a.mapping, b.mapping);
}

std::vector<std::string> Names(const ImportResult& result) {
    std::vector<std::string> names;
    for (const MeshRecord& mesh : result.meshes) names.push_back(mesh.name);
    return names;
}

// Every file gives what its first chunk says, with its objects in file order;
// a host that keeps one importer for the whole corpus (so materials of earlier
// files stay registered) gets the same meshes.
TEST_F(CorpusTest, EveryFileImportsAsItsFirstChunkSaysWithObjectsInFileOrder) {
    HostImporter* longLived = module.factory()->CreateImporter();
    ASSERT_NE(longLived, nullptr);
    longLived->AddRef();
    int scenes = 0, nulls = 0, meshes = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = Bytes(file);
        ImportResult result = Import(bytes);
        bool complete = HoldsCompleteMainChunk(bytes);
        EXPECT_EQ(result.scene, complete) << bytes.size() << " bytes";
        (result.scene ? scenes : nulls)++;
        if (result.scene && complete) {
            meshes += static_cast<int>(result.meshes.size());
            std::optional<std::vector<std::string>> names = ObjectNamesInStreamOrder(bytes);
            ASSERT_TRUE(names.has_value()) << "a chunk does not fit into its parent";
            EXPECT_EQ(Names(result), *names);
        }

        ImportResult again = ImportWith(longLived, bytes);
        EXPECT_EQ(again.scene, result.scene) << "on an importer that read the files before";
        EXPECT_EQ(Names(again), Names(result));
        for (size_t i = 0; i < std::min(again.meshes.size(), result.meshes.size()); ++i)
            EXPECT_TRUE(SameGeometry(again.meshes[i], result.meshes[i])) << "mesh '" << result.meshes[i].name << "'";
    }
    EXPECT_EQ(longLived->Release(), 0);
    std::cout << "corpus: " << files.size() << " files, " << scenes << " import (" << meshes << " meshes), " << nulls
              << " null\n";
}

// A copy of a file cut short is not a complete 3DS file: it gives null, or,
// when the cut falls in chunks that are last at every level and read by
// skipping, a Scene with every mesh of the whole file. Never a mesh that
// differs.
TEST_F(CorpusTest, TruncatedCopiesGiveNullOrTheMeshesOfTheWholeFile) {
    int copies = 0, scenes = 0;
    for (const std::string& file : files) {
        std::vector<uint8_t> bytes = Bytes(file);
        if (!HoldsCompleteMainChunk(bytes)) continue;
        ImportResult whole = Import(bytes);
        ASSERT_TRUE(whole.scene) << file;
        std::vector<size_t> cuts = {0, 5, 6, 7, 12, bytes.size() - 1, bytes.size() - 4};
        for (size_t k = 1; k < 16; ++k) cuts.push_back(bytes.size() * k / 16);
        for (size_t cut : cuts) {
            if (cut >= bytes.size()) continue;
            SCOPED_TRACE(file + " cut to " + std::to_string(cut) + " bytes");
            ImportResult part =
                Import(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
            ++copies;
            if (!part.scene) continue;
            ++scenes;
            ASSERT_EQ(Names(part), Names(whole));
            for (size_t i = 0; i < part.meshes.size(); ++i)
                EXPECT_TRUE(SameGeometry(part.meshes[i], whole.meshes[i])) << "mesh '" << whole.meshes[i].name << "'";
        }
    }
    std::cout << "corpus: " << copies << " truncated copies, " << scenes << " of them import\n";
}

#ifdef IMPORT3DS_HAVE_LIB3DS

// lib3ds reads from memory through its IO callbacks.
struct MemoryIo {
    const std::vector<uint8_t>* bytes;
    long position = 0;

    static Lib3dsBool Error(void*) { return 0; }
    static long Seek(void* self, long offset, Lib3dsIoSeek origin) {
        auto* io = static_cast<MemoryIo*>(self);
        long size = static_cast<long>(io->bytes->size());
        long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? io->position : size;
        if (base + offset < 0 || base + offset > size) return -1;
        io->position = base + offset;
        return 0;
    }
    static long Tell(void* self) { return static_cast<MemoryIo*>(self)->position; }
    static size_t Read(void* self, void* buffer, size_t size) {
        auto* io = static_cast<MemoryIo*>(self);
        size_t n = std::min(size, io->bytes->size() - static_cast<size_t>(io->position));
        if (n) std::memcpy(buffer, io->bytes->data() + io->position, n);
        io->position += static_cast<long>(n);
        return n;
    }
    static size_t Write(void*, const void*, size_t) { return 0; }
};

struct Lib3dsFileDeleter {
    void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using Lib3dsFilePtr = std::unique_ptr<Lib3dsFile, Lib3dsFileDeleter>;

// Null when lib3ds does not read the file.
Lib3dsFilePtr ReadWithLib3ds(const std::vector<uint8_t>& bytes) {
    Lib3dsFilePtr file(lib3ds_file_new());
    MemoryIo memory{&bytes};
    Lib3dsIo* io =
        lib3ds_io_new(&memory, MemoryIo::Error, MemoryIo::Seek, MemoryIo::Tell, MemoryIo::Read, MemoryIo::Write);
    Lib3dsBool read = lib3ds_file_read(file.get(), io);
    lib3ds_io_free(io);
    if (!read) file.reset();
    return file;
}

using Point = std::array<double, 3>;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// lib3ds mirrors the points p of a mesh with matrix A = [R | t] and a negative
// determinant to A S A^-1 p, S mirroring x. That map is its own inverse, so
// applying it again gives the points as the file holds them. lib3ds's matrix
// is stored by columns: m[j][i] is row i, column j.
std::vector<Point> UndoMirror(const Lib3dsMesh& mesh) {
    const auto& m = mesh.matrix;
    double r[3][3], inverse[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
    double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                 r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // inverse = adjugate / det; cofactor of r[j][i].
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3, i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            inverse[i][j] = (r[j1][i1] * r[j2][i2] - r[j1][i2] * r[j2][i1]) / det;
        }
    std::vector<Point> points;
    for (Lib3dsDword k = 0; k < mesh.points; ++k) {
        const float* p = mesh.pointL[k].pos;
        double local[3];
        for (int i = 0; i < 3; ++i) {
            local[i] = 0;
            for (int j = 0; j < 3; ++j) local[i] += inverse[i][j] * (p[j] - m[3][j]);
        }
        local[0] = -local[0];
        Point q;
        for (int i = 0; i < 3; ++i) {
            q[i] = m[3][i];
            for (int j = 0; j < 3; ++j) q[i] += r[i][j] * local[j];
        }
        points.push_back(q);
    }
    return points;
}

// One lib3ds mesh, camera or light in the importer's terms.
struct Lib3dsRecord {
    std::string name;
    bool mirrored = false;
    double scale = 1;           // largest coordinate magnitude, at least 1
    std::vector<Point> points;  // as the file holds them: a, b, c
    std::vector<Face> faces;
    std::vector<MappingCoord> mapping;
    std::vector<uint32_t> smoothing;
    std::vector<std::string> faceMaterial;  // empty name: no material
};

std::vector<Lib3dsRecord> Lib3dsRecords(const Lib3dsFile& file) {
    std::vector<Lib3dsRecord> records;
    for (const Lib3dsMesh* mesh = file.meshes; mesh; mesh = mesh->next) {
        Lib3dsRecord record;
        record.name = mesh->name;
        record.mirrored = lib3ds_matrix_det(const_cast<Lib3dsMesh*>(mesh)->matrix) < 0;
        if (record.mirrored) {
            record.points = UndoMirror(*mesh);
        } else {
            for (Lib3dsDword k = 0; k < mesh->points; ++k) {
                const float* p = mesh->pointL[k].pos;
                record.points.push_back({p[0], p[1], p[2]});
            }
        }
        for (const Point& p : record.points)
            for (double c : p) record.scale = std::max(record.scale, std::fabs(c));
        for (int i = 0; i < 3; ++i) record.scale = std::max(record.scale, std::fabs(double(mesh->matrix[3][i])));
        for (Lib3dsDword k = 0; k < mesh->faces; ++k) {
            const Lib3dsFace& face = mesh->faceL[k];
            record.faces.push_back({face.points[0], face.points[1], face.points[2]});
            record.smoothing.push_back(face.smoothing);
            record.faceMaterial.emplace_back(face.material);
        }
        for (Lib3dsDword k = 0; k < mesh->texels; ++k)
            record.mapping.push_back({mesh->texelL[k][0], mesh->texelL[k][1]});
        records.push_back(std::move(record));
    }
    for (const Lib3dsCamera* camera = file.cameras; camera; camera = camera->next) {
        records.emplace_back();
        records.back().name = camera->name;
    }
    for (const Lib3dsLight* light = file.lights; light; light = light->next) {
        records.emplace_back();
        records.back().name = light->name;
    }
    return records;
}

// Differences between a Material that a mesh reaches and the lib3ds material
// of that name, as text; empty when they agree. The encodings differ by rule:
// the importer scales colour bytes by a float near 1/255 where lib3ds divides
// by 255 (at most an ulp apart), and keeps shininess as the percentage times
// 1.27 rounded to an integer where lib3ds keeps the percentage / 100. What
// the importer leaves absent lib3ds fills with defaults of its own: those
// are not compared. lib3ds's texture map is the last file name of the
// texture map block; the importer's handle is that of its last LoadTexture.
std::string CompareMaterial(const MaterialRecord& ours, const Lib3dsMaterial& theirs) {
    std::ostringstream out;
    auto colour = [&](const char* what, const std::optional<std::array<float, 3>>& rgb, const float* lib3ds) {
        for (int i = 0; rgb && i < 3; ++i) {
            if (std::fabs((*rgb)[size_t(i)] - lib3ds[i]) > 1e-6) {
                out << " " << what << " (" << (*rgb)[0] << ", " << (*rgb)[1] << ", " << (*rgb)[2] << ") vs ("
                    << lib3ds[0] << ", " << lib3ds[1] << ", " << lib3ds[2] << ")";
                return;
            }
        }
    };
    colour("ambient", ours.ambient, theirs.ambient);
    colour("diffuse", ours.diffuse, theirs.diffuse);
    colour("specular", ours.specular, theirs.specular);
    if (ours.shininess && std::fabs(*ours.shininess - 127.0 * theirs.shininess) > 0.5 + 1e-3)
        out << " shininess " << *ours.shininess << " vs " << theirs.shininess;
    if (std::fabs(ours.transparency - theirs.transparency) > 1e-6)
        out << " transparency " << ours.transparency << " vs " << theirs.transparency;
    if (ours.texture.value_or("") != theirs.texture1_map.name)
        out << " texture '" << ours.texture.value_or("(none)") << "' vs '" << theirs.texture1_map.name << "'";
    return out.str();
}

struct MaterialTally {
    int compared = 0, sharedName = 0;
};

// Differences between one imported mesh and its lib3ds counterpart, as text;
// empty when they agree.
std::string Compare(const MeshRecord& ours, const Lib3dsRecord& theirs, const Lib3dsFile& file, MaterialTally& tally) {
    std::ostringstream out;
    if (ours.name != theirs.name) out << " name '" << ours.name << "' vs '" << theirs.name << "'";
    if (ours.vertices.size() != theirs.points.size())
        out << " vertices " << ours.vertices.size() << " vs " << theirs.points.size();
    if (ours.faces.size() != theirs.faces.size())
        out << " faces " << ours.faces.size() << " vs " << theirs.faces.size();
    if (ours.mapping.size() != theirs.mapping.size())
        out << " mapping coordinates " << ours.mapping.size() << " vs " << theirs.mapping.size();
    if (!out.str().empty()) return out.str();

    // The importer stores (a, b, c) as (a, c, -b).
    double tolerance = 1e-6 * theirs.scale;
    for (size_t k = 0; k < ours.vertices.size(); ++k) {
        const Point& p = theirs.points[k];
        const Vertex& v = ours.vertices[k];
        bool same = theirs.mirrored
                        ? std::fabs(v.x - p[0]) <= tolerance && std::fabs(v.y - p[2]) <= tolerance &&
                              std::fabs(v.z + p[1]) <= tolerance
                        : SameBits(v.x, float(p[0])) && SameBits(v.y, float(p[2])) && SameBits(v.z, -float(p[1]));
        if (!same) {
            out << " vertex " << k << " (" << v.x << ", " << v.y << ", " << v.z << ") vs lib3ds (" << p[0] << ", "
                << p[1] << ", " << p[2] << ")" << (theirs.mirrored ? " after undoing the mirror" : "");
            break;
        }
    }
    if (!SameFaces(ours.faces, theirs.faces)) out << " faces differ";
    for (size_t k = 0; k < ours.mapping.size(); ++k) {
        if (!SameBits(ours.mapping[k].u, theirs.mapping[k].u) || !SameBits(ours.mapping[k].v, theirs.mapping[k].v)) {
            out << " mapping coordinate " << k << " differs";
            break;
        }
    }
    // lib3ds gives 0 to the faces of a mesh without a smoothing-group block.
    for (size_t k = 0; k < ours.faces.size(); ++k) {
        uint32_t group = ours.smoothing.empty() ? 0 : ours.smoothing[k];
        if (group != theirs.smoothing[k]) {
            out << " smoothing group of face " << k << " " << group << " vs " << theirs.smoothing[k];
            break;
        }
    }
    for (size_t k = 0; k < ours.faces.size(); ++k) {
        const std::string& listed = theirs.faceMaterial[k];
        if (listed.empty()) continue;
        std::optional<std::string> name = k < ours.faceMaterial.size() ? ours.faceMaterial[k] : std::nullopt;
        if (name != listed) {
            out << " material of face " << k << " " << name.value_or("(none)") << " vs " << listed;
            break;
        }
    }
    // Materials are found by name. Where a file names two materials alike,
    // lib3ds keeps both and finds the first, while the importer's library
    // gives the one registered last: those are not compared.
    for (const std::optional<MaterialRecord>& material : ours.materials) {
        if (!material) continue;
        const Lib3dsMaterial* match = nullptr;
        int alike = 0;
        for (const Lib3dsMaterial* m = file.materials; m; m = m->next) {
            if (material->name != m->name) continue;
            if (!match) match = m;
            ++alike;
        }
        if (!match) {
            out << " material '" << material->name << "' unknown to lib3ds";
        } else if (alike > 1) {
            ++tally.sharedName;
        } else {
            ++tally.compared;
            if (std::string d = CompareMaterial(*material, *match); !d.empty())
                out << " material '" << material->name << "':" << d;
        }
    }
    return out.str();
}

TEST_F(CorpusTest, MeshesAgreeWithLib3ds) {
    MaterialTally materials;
    int compared = 0, agree = 0, notRead = 0, mirrored = 0, withoutMesh = 0, textureCount = 0, dropped = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = Bytes(file);
        Lib3dsFilePtr reference = ReadWithLib3ds(bytes);
        if (!reference) {
            ++notRead;
            continue;
        }
        ++compared;
        ImportResult ours = Import(bytes);
        ASSERT_TRUE(ours.scene) << "lib3ds reads this file";
        std::vector<Lib3dsRecord> theirs = Lib3dsRecords(*reference);
        // A Mesh without geometry that lib3ds has under no name is an object
        // that lib3ds dropped (neither mesh, camera nor light).
        std::vector<MeshRecord> meshes;
        for (const MeshRecord& mesh : ours.meshes) {
            bool known =
                std::any_of(theirs.begin(), theirs.end(), [&](const Lib3dsRecord& r) { return r.name == mesh.name; });
            if (known || !mesh.vertices.empty() || !mesh.faces.empty())
                meshes.push_back(mesh);
            else
                ++dropped;
        }
        auto byName = [](const auto& a, const auto& b) { return a.name < b.name; };
        std::stable_sort(meshes.begin(), meshes.end(), byName);
        std::stable_sort(theirs.begin(), theirs.end(), byName);
        EXPECT_EQ(meshes.size(), theirs.size()) << "meshes (lib3ds: meshes, cameras and lights)";
        bool same = meshes.size() == theirs.size();
        for (size_t i = 0; i < std::min(meshes.size(), theirs.size()); ++i) {
            std::string difference = Compare(meshes[i], theirs[i], *reference, materials);
            EXPECT_EQ(difference, "") << "mesh '" << meshes[i].name << "'";
            same = same && difference.empty();
            mirrored += theirs[i].mirrored;
            withoutMesh += meshes[i].vertices.empty() && meshes[i].faces.empty();
        }
        // Texture file names: the importer asks the host once for each
        // texture map's file name; lib3ds keeps one texture map per material.
        // lib3ds cannot tell an empty name from no map, so empty names are
        // left out on both sides.
        std::vector<std::string> textures, theirTextures;
        for (const std::string& name : ours.textures)
            if (!name.empty()) textures.push_back(name);
        for (const Lib3dsMaterial* material = reference->materials; material; material = material->next)
            if (material->texture1_map.name[0]) theirTextures.emplace_back(material->texture1_map.name);
        std::sort(textures.begin(), textures.end());
        std::sort(theirTextures.begin(), theirTextures.end());
        EXPECT_EQ(textures, theirTextures) << "texture file names, sorted";
        same = same && textures == theirTextures;
        textureCount += static_cast<int>(textures.size());
        agree += same;
    }
    std::cout << "corpus: lib3ds reads " << compared << " of " << files.size() << " files (" << notRead << " not), "
              << agree << " agree; " << mirrored << " meshes mirrored by lib3ds, " << withoutMesh
              << " without geometry, " << dropped << " dropped by lib3ds, " << textureCount << " texture names; "
              << materials.compared << " materials reached through meshes compared, " << materials.sharedName
              << " not compared for a shared name\n";
}

#else

TEST_F(CorpusTest, MeshesAgreeWithLib3ds) { GTEST_SKIP() << "built without lib3ds"; }

#endif

}  // namespace
