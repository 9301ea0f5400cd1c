#include "host/gltf_export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tiny_gltf.h>

#include "host/face_groups.h"
#include "host/output_file.h"
#include "host/gltf_json.h"
#include "host/json_stream.h"
#include "host/kit/normals.h"
#include "host/text_format.h"
#include "host/texture_files.h"
#include "host/unique_names.h"

namespace {

namespace fs = std::filesystem;

// The material of a primitive, before it becomes a glTF material: a
// material of the file (its id), the stand-in for a face-material name that
// was not found, or the stand-in for faces without any material; and
// whether the primitive can show its texture.
constexpr int kMissingMaterial = -2;
constexpr int kNoMaterial = -1;
using MaterialKey = std::pair<int, bool>;

// A URI reference for a relative path: every byte but the unreserved ones
// and the path's slashes is percent-encoded (spaces and non-ASCII names
// are common in texture and model names).
std::string UriOfPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The image formats that glTF takes, told by their first bytes.
const char* GltfImageType(const std::vector<unsigned char>& bytes) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0) return "image/png";
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "image/jpeg";
    return nullptr;
}

// The 3DS material model is Phong: ambient, diffuse and specular colours, a
// shininess exponent (0 to 127 as the module gives it) and a transparency.
// Its glTF approximation, metallic-roughness:
// - base colour: the diffuse colour (grey 0.7 without one, as the preview
//   draws it); alpha 1 - transparency, blended when below 1;
// - metallic 0: 3DS materials are plastics and paints, their highlight the
//   light's colour;
// - roughness from the shininess exponent n through the usual match of a
//   Phong lobe to a microfacet one, alpha = sqrt(2 / (n + 2)) with glTF's
//   alpha = roughness^2: roughness = (2 / (n + 2))^(1/4), so n = 0 gives 1
//   (matte), n = 32 gives 0.49 and n = 127 gives 0.35; without a shininess,
//   or with a black specular colour (no highlight), roughness is 1;
// - the ambient colour has no counterpart and is left out;
// - double-sided: 3DS files do not keep their faces' winding consistent,
//   and their viewers (as the preview) draw both sides.
tinygltf::Material PbrMaterial(const MaterialSnapshot* m, const std::string& name) {
    tinygltf::Material out;
    out.name = name;
    out.doubleSided = true;
    auto& pbr = out.pbrMetallicRoughness;
    pbr.metallicFactor = 0;
    pbr.roughnessFactor = 1;
    pbr.baseColorFactor = {0.7, 0.7, 0.7, 1};
    if (!m) return out;
    auto unit = [](float x) { return std::isfinite(x) ? std::clamp<double>(x, 0, 1) : 0.0; };
    if (m->hasDiffuse) pbr.baseColorFactor = {unit(m->diffuse[0]), unit(m->diffuse[1]), unit(m->diffuse[2]), 1};
    pbr.baseColorFactor[3] = unit(1.0f - m->transparency);
    if (pbr.baseColorFactor[3] < 1) out.alphaMode = "BLEND";
    const bool blackSpecular =
        m->hasSpecular && unit(m->specular[0]) == 0 && unit(m->specular[1]) == 0 && unit(m->specular[2]) == 0;
    if (m->hasShininess && !blackSpecular) {
        const double n = std::max<int32_t>(m->shininess, 0);
        pbr.roughnessFactor = std::pow(2 / (n + 2), 0.25);
    }
    return out;
}

// The export in two passes. Build goes over the scene once: it lays the
// vertices and indices of every primitive (and the embedded images) into
// the binary buffer and keeps of each glTF object only what its JSON needs,
// in small records. WriteJson then makes each tinygltf object from its
// record in turn and writes its JSON out at once (host/json_stream.h), so
// that neither tinygltf's model of the whole document (several hundred
// bytes per accessor, view, primitive and material) nor its JSON, as value
// or as text, is ever held: a file of many materials has tens of thousands
// of each.
class GltfBuilder {
public:
    GltfBuilder(const SceneSnapshot& scene_, const std::string& directory_, const std::string& name_,
                const GltfOptions& options_)
        : scene(scene_),
          directory(directory_),
          name(name_),
          options(options_),
          ownLookup(options_.sourceDirectory),
          lookup(options_.textures ? *options_.textures : ownLookup) {}

    // Fills the records and the buffer; false (with error) when a converted
    // texture cannot be written.
    bool Build(std::string& error);

    // The glTF JSON: pretty-printed by indent spaces, or compact when
    // indent < 0; bufferUri names the file of the buffer ("" in a .glb).
    void WriteJson(std::ostream& out, int indent, const std::string& bufferUri) const;

    bool HasBuffer() const { return !views.empty(); }

    std::vector<unsigned char> buffer;  // the binary buffer
    GltfResult result;

private:
    struct Primitive {
        std::vector<float> positions, normals, uvs;
        std::vector<uint32_t> indices;
    };
    struct View {
        size_t offset, length;
        int target;
    };
    // A primitive's accessors come in this order, each with a view of its
    // own, the views consecutive from firstView: POSITION, NORMAL,
    // TEXCOORD_0 (withUv only), the indices.
    struct PrimitiveRecord {
        uint32_t firstView, firstAccessor, vertices, indices;
        int material;
        bool withUv;
        float low[3], high[3];  // the bounds of the positions
    };
    struct MeshRecord {
        const MeshSnapshot* source;
        size_t firstPrimitive, primitives;
    };
    struct MaterialRecord {
        const MaterialSnapshot* material;  // null: a stand-in
        int entry;                         // the material's id, kMissingMaterial or kNoMaterial
        int texture;                       // -1: none
    };
    struct ImageRecord {
        std::string name;
        std::string uri;                 // empty: in the buffer view
        const char* mimeType = nullptr;  // with a buffer view
        int bufferView = -1;
    };

    void AddMesh(const MeshSnapshot& mesh);
    void AddPrimitive(const Primitive& p, int material);
    int MaterialFor(const MeshSnapshot& mesh, int entry, bool textured);
    int TextureFor(const std::string& textureName);
    int AddImage(const std::string& textureName, const TextureFile& file);
    int AddView(const void* data, size_t bytes, int target);

    void WriteAccessors(JsonStream& out) const;
    void WriteMesh(JsonStream& out, const MeshRecord& mesh) const;

    const SceneSnapshot& scene;
    const std::string& directory;
    const std::string& name;
    const GltfOptions& options;
    std::string writeError;

    std::vector<View> views;
    std::vector<PrimitiveRecord> primitives;
    std::vector<MeshRecord> meshes;  // one node each
    std::vector<MaterialRecord> materialRecords;
    std::vector<ImageRecord> images;  // one texture each, in the same order
    uint32_t accessors = 0;

    TextureLookup ownLookup;
    TextureLookup& lookup;
    std::map<MaterialKey, int> materials;
    std::map<std::string, int> textures;        // by the name as stored; -1: none usable
    std::map<std::string, int> texturesOfFile;  // in a .glb, by the file found
    UniqueNames convertedImages;                // file names of converted images
    const MeshSnapshot* indexedMesh = nullptr;  // the mesh entryOfId indexes
    std::unordered_map<int, const MaterialSnapshot*> entryOfId;
};

int GltfBuilder::AddView(const void* data, size_t bytes, int target) {
    buffer.resize((buffer.size() + 3) / 4 * 4, 0);
    views.push_back({buffer.size(), bytes, target});
    const auto* begin = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), begin, begin + bytes);
    return static_cast<int>(views.size() - 1);
}

int GltfBuilder::TextureFor(const std::string& textureName) {
    auto known = textures.find(textureName);
    if (known != textures.end()) return known->second;
    int& index = textures[textureName];
    index = -1;
    const TextureFile file = lookup.Find(textureName);
    if (file.path.empty() || !file.decodable) return index;
    if (!options.binary && !options.embedTextures && !options.copyTextures) return index = AddImage(textureName, file);
    // An image embedded or copied is one per file, however many names lead
    // to it (a file can name one image through thousands of DOS paths).
    auto [shared, added] = texturesOfFile.try_emplace(file.path, -1);
    if (added) shared->second = AddImage(textureName, file);
    return index = shared->second;
}

// The image and texture of the file a texture name leads to; -1 when it
// cannot be read or encoded.
int GltfBuilder::AddImage(const std::string& textureName, const TextureFile& file) {
    std::vector<unsigned char> bytes;
    if (!ReadFileBytes(file.path, bytes)) return -1;
    const std::shared_ptr<const Image> image = lookup.ImageOf(textureName);
    if (!image) return -1;
    const Image& decoded = *image;
    const char* type = GltfImageType(bytes);

    ImageRecord gltfImage;
    gltfImage.name = NameToUtf8(textureName);
    if (options.binary || options.embedTextures) {
        if (!type) {
            bytes = EncodePng(decoded, PngRows::Best);
            type = "image/png";
        }
        if (bytes.empty()) return -1;
        gltfImage.bufferView = AddView(bytes.data(), bytes.size(), 0);
        gltfImage.mimeType = type;
    } else if (type && options.copyTextures) {
        std::string copyName;
        if (!CopyTextureInto(file.path, directory, copyName, writeError)) return -1;
        convertedImages.Take(copyName);  // a converted image named alike would overwrite it
        gltfImage.uri = UriOfPath(copyName);
    } else if (type) {
        // Where it was found, relative to the .gltf, with forward slashes.
        std::error_code ec;
        const fs::path relative = fs::proximate(fs::absolute(file.path, ec), fs::absolute(directory, ec), ec);
        gltfImage.uri = UriOfPath(relative.generic_string());
        if (relative.is_absolute() || relative.has_root_name() ||
            (!relative.empty() && *relative.begin() == fs::path(".."))) {
            if (result.outside++ == 0) result.firstOutside = gltfImage.uri;
        }
    } else {
        // A format glTF does not take: a PNG of it beside the .gltf, named
        // after the model and the texture, numbered when two textures of
        // the model share a stem.
        const std::string stem = name + "-" + fs::path(TextureBaseName(textureName)).stem().string();
        const std::string fileName = convertedImages.Claim(stem, "-", ".png");
        OutputFile target(fs::path(directory) / fileName);
        errno = 0;
        if (!WritePng(target.temp().string(), decoded)) {
            target.Fail(errno, writeError);
            return -1;
        }
        if (!target.Commit(writeError)) return -1;
        gltfImage.uri = UriOfPath(fileName);
    }
    images.push_back(std::move(gltfImage));
    ++result.textures;
    return static_cast<int>(images.size() - 1);
}

int GltfBuilder::MaterialFor(const MeshSnapshot& mesh, int entry, bool textured) {
    // The last entry of the mesh's list with that id, from an index made
    // once per mesh (a scan of the list per material was quadratic in it).
    if (indexedMesh != &mesh) {
        indexedMesh = &mesh;
        entryOfId.clear();
        for (const MaterialSnapshot& candidate : mesh.materials)
            if (candidate.present) entryOfId[candidate.id] = &candidate;
    }
    const MaterialSnapshot* m = nullptr;
    if (entry >= 0) {
        auto it = entryOfId.find(entry);
        if (it != entryOfId.end()) m = it->second;
    }
    const int texture = textured && m && !m->texture.empty() ? TextureFor(m->texture) : -1;
    // A primitive without mapping coordinates cannot show a texture: the
    // same material then comes without it.
    const MaterialKey key{entry, texture >= 0};
    auto known = materials.find(key);
    if (known != materials.end()) return known->second;
    materialRecords.push_back({m, entry, texture});
    return materials[key] = static_cast<int>(materialRecords.size() - 1);
}

void GltfBuilder::AddPrimitive(const Primitive& p, int material) {
    PrimitiveRecord record{};
    record.firstView = static_cast<uint32_t>(views.size());
    record.firstAccessor = accessors;
    record.vertices = static_cast<uint32_t>(p.positions.size() / 3);
    record.indices = static_cast<uint32_t>(p.indices.size());
    record.material = material;
    record.withUv = !p.uvs.empty();
    // Readers need the bounds of the positions.
    std::fill(std::begin(record.low), std::end(record.low), INFINITY);
    std::fill(std::begin(record.high), std::end(record.high), -INFINITY);
    for (size_t i = 0; i < p.positions.size(); ++i) {
        record.low[i % 3] = std::min(record.low[i % 3], p.positions[i]);
        record.high[i % 3] = std::max(record.high[i % 3], p.positions[i]);
    }
    AddView(p.positions.data(), p.positions.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    AddView(p.normals.data(), p.normals.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    if (record.withUv) AddView(p.uvs.data(), p.uvs.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    AddView(p.indices.data(), p.indices.size() * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    accessors += record.withUv ? 4 : 3;
    primitives.push_back(record);
}

void GltfBuilder::AddMesh(const MeshSnapshot& mesh) {
    if (mesh.faces.empty()) return;
    const MeshNormals normals = ComputeNormals(mesh, options.welding);
    auto finite = [](float a, float b, float c = 0) {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
    };

    bool withUv = !mesh.vertices.empty() && mesh.mappingCoords.size() >= mesh.vertices.size();
    for (size_t v = 0; withUv && v < mesh.vertices.size(); ++v)
        withUv = finite(mesh.mappingCoords[v].u, mesh.mappingCoords[v].v);

    // Faces grouped by material in order of first use, file order within.
    std::vector<int> entryOfFace(mesh.faces.size(), kNoMaterial);
    for (size_t f = 0; f < mesh.faces.size(); ++f)
        if (const MaterialSnapshot* m = mesh.MaterialAt(f)) entryOfFace[f] = m->present ? m->id : kMissingMaterial;
    const auto groups = GroupFaces(entryOfFace);

    const size_t firstPrimitive = primitives.size();
    for (size_t g = 0; g < groups.keys.size(); ++g) {
        const int entry = groups.keys[g];
        Primitive p;
        std::unordered_map<uint64_t, uint32_t> vertexOf;  // imported vertex and normal: glTF vertex
        for (size_t i = groups.first[g]; i < groups.first[g + 1]; ++i) {
            const size_t f = groups.faces[i];
            const Face& face = mesh.faces[f];
            const int32_t corners[3] = {face.first, face.second, face.third};
            bool drawable = mesh.FaceIsValid(f);
            for (int c = 0; drawable && c < 3; ++c) {
                const Vertex& v = mesh.vertices[static_cast<size_t>(corners[c])];
                drawable = finite(v.x, v.y, v.z);
            }
            if (!drawable) {
                ++result.skippedFaces;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const auto vertex = static_cast<uint32_t>(corners[c]);
                const uint32_t normal = normals.Corner(f, c);
                auto [it, added] =
                    vertexOf.emplace(uint64_t{vertex} << 32 | normal, static_cast<uint32_t>(p.positions.size() / 3));
                if (added) {
                    const Vertex& v = mesh.vertices[vertex];
                    p.positions.insert(p.positions.end(), {v.x, v.y, v.z});
                    const auto& n = normals.normals[normal];
                    p.normals.insert(p.normals.end(), n.begin(), n.end());
                    if (withUv)
                        p.uvs.insert(p.uvs.end(), {mesh.mappingCoords[vertex].u, 1 - mesh.mappingCoords[vertex].v});
                }
                p.indices.push_back(it->second);
            }
        }
        if (p.indices.empty()) continue;
        const int material = MaterialFor(mesh, entry, withUv);
        AddPrimitive(p, material);
    }
    if (primitives.size() == firstPrimitive) return;

    result.primitives += static_cast<int>(primitives.size() - firstPrimitive);
    meshes.push_back({&mesh, firstPrimitive, primitives.size() - firstPrimitive});
    ++result.meshes;
}

bool GltfBuilder::Build(std::string& error) {
    for (const MeshSnapshot& mesh : scene.meshes) AddMesh(mesh);
    if (!writeError.empty()) {
        error = writeError;
        return false;
    }
    return true;
}

void GltfBuilder::WriteAccessors(JsonStream& out) const {
    out.BeginArray("accessors");
    for (const PrimitiveRecord& p : primitives) {
        int view = static_cast<int>(p.firstView);
        auto accessor = [&](int componentType, int type, size_t count) {
            tinygltf::Accessor a;
            a.bufferView = view++;
            a.componentType = componentType;
            a.type = type;
            a.count = count;
            return a;
        };
        tinygltf::Accessor positions = accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, p.vertices);
        positions.minValues.assign(std::begin(p.low), std::end(p.low));
        positions.maxValues.assign(std::begin(p.high), std::end(p.high));
        out.Element(gltfjson::Of(positions));
        out.Element(gltfjson::Of(accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, p.vertices)));
        if (p.withUv)
            out.Element(gltfjson::Of(accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, p.vertices)));
        out.Element(gltfjson::Of(accessor(TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, p.indices)));
    }
    out.End();
}

// A mesh as tinygltf writes it, its primitives one at a time: a mesh can
// have tens of thousands.
void GltfBuilder::WriteMesh(JsonStream& out, const MeshRecord& mesh) const {
    tinygltf::Mesh head;
    head.name = NameToUtf8(mesh.source->name);
    out.BeginObject();
    out.MembersAround(gltfjson::Of(head), "primitives", [&](JsonStream& list) {
        for (size_t i = mesh.firstPrimitive; i < mesh.firstPrimitive + mesh.primitives; ++i) {
            const PrimitiveRecord& p = primitives[i];
            tinygltf::Primitive primitive;
            primitive.mode = TINYGLTF_MODE_TRIANGLES;
            primitive.material = p.material;
            int accessor = static_cast<int>(p.firstAccessor);
            primitive.attributes["POSITION"] = accessor++;
            primitive.attributes["NORMAL"] = accessor++;
            if (p.withUv) primitive.attributes["TEXCOORD_0"] = accessor++;
            primitive.indices = accessor;
            list.Element(gltfjson::Of(primitive));
        }
    });
    out.End();
}

// The members in the order of their keys, as a whole-model writer's JSON
// object keeps them; tinygltf leaves out the empty arrays.
void GltfBuilder::WriteJson(std::ostream& stream, int indent, const std::string& bufferUri) const {
    JsonStream out(stream, indent);
    if (!primitives.empty()) WriteAccessors(out);

    tinygltf::Asset asset;
    asset.version = "2.0";
    asset.generator = "ruvhost";
    out.Member("asset", gltfjson::Of(asset));

    if (!views.empty()) {
        out.BeginArray("bufferViews");
        for (const View& v : views) {
            tinygltf::BufferView view;
            view.buffer = 0;
            view.byteOffset = v.offset;
            view.byteLength = v.length;
            view.target = v.target;
            out.Element(gltfjson::Of(view));
        }
        out.End();
        out.BeginArray("buffers");
        out.Element(gltfjson::BufferOf(buffer.size(), bufferUri));
        out.End();
    }

    if (!images.empty()) {
        out.BeginArray("images");
        for (const ImageRecord& r : images) {
            tinygltf::Image image;
            image.name = r.name;
            image.uri = r.uri;
            if (r.mimeType) image.mimeType = r.mimeType;
            image.bufferView = r.bufferView;
            out.Element(gltfjson::Of(image));
        }
        out.End();
    }

    if (!materialRecords.empty()) {
        out.BeginArray("materials");
        for (const MaterialRecord& r : materialRecords) {
            const std::string materialName = r.material                    ? NameToUtf8(r.material->name)
                                             : r.entry == kMissingMaterial ? std::string("missing_material")
                                                                           : std::string("no_material");
            tinygltf::Material material = PbrMaterial(r.material, materialName);
            if (r.texture >= 0) material.pbrMetallicRoughness.baseColorTexture.index = r.texture;
            out.Element(gltfjson::Of(material));
        }
        out.End();
    }

    // A scene must list at least one node; a file without faces gives an
    // asset without a scene.
    if (!meshes.empty()) {
        out.BeginArray("meshes");
        for (const MeshRecord& mesh : meshes) WriteMesh(out, mesh);
        out.End();
        out.BeginArray("nodes");
        tinygltf::Scene root;
        for (size_t n = 0; n < meshes.size(); ++n) {
            tinygltf::Node node;
            node.name = NameToUtf8(meshes[n].source->name);
            node.mesh = static_cast<int>(n);
            out.Element(gltfjson::Of(node));
            root.nodes.push_back(static_cast<int>(n));
        }
        out.End();
        out.Member("scene", nlohmann::json(0));
        out.BeginArray("scenes");
        out.Element(gltfjson::Of(root));
        out.End();
    }

    if (!images.empty()) {
        out.BeginArray("textures");
        for (size_t i = 0; i < images.size(); ++i) {
            tinygltf::Texture texture;
            texture.source = static_cast<int>(i);
            out.Element(gltfjson::Of(texture));
        }
        out.End();
    }
    out.End();
}

bool CannotWrite(OutputFile& file, std::string& error, const char* why = nullptr) {
    const int reason = errno;
    file.Fail(reason, error);
    if (why) error = "cannot write " + file.path().string() + why;
    return false;
}

// Little-endian, as every number of a .glb's header.
void PutU32(std::ostream& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF),
                           static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 24 & 0xFF)};
    out.write(bytes, 4);
}

// A .glb: the header, the JSON chunk (padded with spaces), the binary chunk
// (padded with zeros) when there is a buffer. The JSON is written straight
// into the file, its length only known after it: the header's lengths are
// written last, over the place kept for them.
bool WriteGlb(const GltfBuilder& builder, const fs::path& path, std::string& error) {
    OutputFile file(path);
    errno = 0;
    std::ofstream out(file.temp(), std::ios::binary);
    constexpr std::streamoff kHeaders = 12 + 8;  // the file's header, the JSON chunk's
    out.write(std::string(kHeaders, '\0').data(), kHeaders);
    if (out) builder.WriteJson(out, -1, "");
    const std::streamoff json = out.tellp() - kHeaders;
    if (!out) return CannotWrite(file, error);
    const std::streamoff jsonPadding = (4 - json % 4) % 4;
    out.write("   ", jsonPadding);
    if (builder.HasBuffer()) {
        const std::vector<unsigned char>& bin = builder.buffer;
        const auto binPadding = static_cast<std::streamoff>((4 - bin.size() % 4) % 4);
        PutU32(out, static_cast<uint32_t>(static_cast<std::streamoff>(bin.size()) + binPadding));
        PutU32(out, 0x004E4942);  // "BIN"
        out.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
        out.write("\0\0\0", binPadding);
    }
    const std::streamoff total = out.tellp();
    if (!out) return CannotWrite(file, error);
    if (total > std::streamoff{UINT32_MAX}) return CannotWrite(file, error, ": more than 4 GiB, too large for a .glb");
    out.seekp(0);
    out.write("glTF", 4);
    PutU32(out, 2);
    PutU32(out, static_cast<uint32_t>(total));
    PutU32(out, static_cast<uint32_t>(json + jsonPadding));
    PutU32(out, 0x4E4F534A);  // "JSON"
    out.close();
    return out ? file.Commit(error) : CannotWrite(file, error);
}

}  // namespace

std::string OutsideTexturesNote(const std::string& path, const GltfResult& result) {
    if (result.outside == 0) return "";
    const std::string which = result.outside == 1
                                  ? "its texture " + result.firstOutside
                                  : std::to_string(result.outside) + " textures (" + result.firstOutside + " ...)";
    return path + " refers to " + which + " outside its folder, where it finds " +
           (result.outside == 1 ? "it" : "them") + " only while both keep their places; --copy-textures or " +
           "--embed-textures keep textures with the .gltf";
}

bool WriteGltf(const SceneSnapshot& scene, const std::string& directory, const std::string& name,
               const GltfOptions& options, std::string& error, GltfResult* result) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    const fs::path dir(directory);

    GltfBuilder builder(scene, directory, name, options);
    if (!builder.Build(error)) return false;
    if (result) *result = builder.result;
    if (options.binary)
        return WriteGlb(builder, dir / (options.fileName.empty() ? name + ".glb" : options.fileName), error);

    // The buffer goes to NAME.bin, named in the .gltf by a URI.
    // Both files whole before either is in place.
    OutputFile gltf(dir / (options.fileName.empty() ? name + ".gltf" : options.fileName)), bin(dir / (name + ".bin"));
    errno = 0;
    std::ofstream out(gltf.temp(), std::ios::binary);
    if (out) {
        builder.WriteJson(out, 2, builder.HasBuffer() ? UriOfPath(name + ".bin") : std::string());
        out.put('\n');
        out.close();
    }
    if (!out) return CannotWrite(gltf, error);
    if (builder.HasBuffer() && !bin.Write(builder.buffer.data(), builder.buffer.size(), error)) return false;
    return builder.HasBuffer() ? CommitBoth(gltf, bin, error) : gltf.Commit(error);
}
