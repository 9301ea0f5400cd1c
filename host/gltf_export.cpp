#include "host/gltf_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include <stb_image_write.h>
#include <tiny_gltf.h>

#include "host/face_groups.h"
#include "host/file_bytes.h"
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

std::vector<unsigned char> EncodePng(const Image& image) {
    std::vector<unsigned char> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<unsigned char>*>(context);
            bytes->insert(bytes->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        },
        &out, image.width, image.height, 3, image.rgb.data(), image.width * 3);
    return out;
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

    // Fills model; false (with error) when a converted texture cannot be
    // written.
    bool Build(std::string& error);

    tinygltf::Model model;
    GltfResult result;

private:
    struct Primitive {
        std::vector<float> positions, normals, uvs;
        std::vector<uint32_t> indices;
    };

    void AddMesh(const MeshSnapshot& mesh);
    void AddPrimitive(tinygltf::Mesh& mesh, const Primitive& p, int material);
    int MaterialFor(const MeshSnapshot& mesh, int entry, bool textured);
    int TextureFor(const std::string& textureName);
    int AddView(const void* data, size_t bytes, int target);
    int AddAccessor(int view, int componentType, int type, size_t count);

    const SceneSnapshot& scene;
    const std::string& directory;
    const std::string& name;
    const GltfOptions& options;
    std::string writeError;

    TextureLookup ownLookup;
    TextureLookup& lookup;
    std::map<MaterialKey, int> materials;
    std::map<std::string, int> textures;        // by the name as stored; -1: none usable
    UniqueNames convertedImages;                // file names of converted images
    const MeshSnapshot* indexedMesh = nullptr;  // the mesh entryOfId indexes
    std::unordered_map<int, const MaterialSnapshot*> entryOfId;
};

int GltfBuilder::AddView(const void* data, size_t bytes, int target) {
    if (model.buffers.empty()) model.buffers.emplace_back();
    std::vector<unsigned char>& buffer = model.buffers[0].data;
    buffer.resize((buffer.size() + 3) / 4 * 4, 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = bytes;
    view.target = target;
    const auto* begin = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), begin, begin + bytes);
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

int GltfBuilder::AddAccessor(int view, int componentType, int type, size_t count) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

int GltfBuilder::TextureFor(const std::string& textureName) {
    auto known = textures.find(textureName);
    if (known != textures.end()) return known->second;
    int& index = textures[textureName];
    index = -1;

    const TextureFile file = lookup.Find(textureName);
    std::vector<unsigned char> bytes;
    if (file.path.empty() || !file.decodable || !ReadFileBytes(file.path, bytes)) return index;
    const std::shared_ptr<const Image> image = lookup.ImageOf(textureName);
    if (!image) return index;
    const Image& decoded = *image;
    const char* type = GltfImageType(bytes);

    tinygltf::Image gltfImage;
    gltfImage.name = NameToUtf8(textureName);
    if (options.binary) {
        if (!type) {
            bytes = EncodePng(decoded);
            type = "image/png";
        }
        if (bytes.empty()) return index;
        gltfImage.bufferView = AddView(bytes.data(), bytes.size(), 0);
        gltfImage.mimeType = type;
    } else if (type) {
        // Where it was found, relative to the .gltf, with forward slashes.
        std::error_code ec;
        const fs::path relative = fs::proximate(fs::absolute(file.path, ec), fs::absolute(directory, ec), ec);
        gltfImage.uri = UriOfPath(relative.generic_string());
    } else {
        // A format glTF does not take: a PNG of it beside the .gltf, named
        // after the model and the texture, numbered when two textures of
        // the model share a stem.
        const std::string stem = name + "-" + fs::path(TextureBaseName(textureName)).stem().string();
        const std::string fileName = convertedImages.Claim(stem, "-", ".png");
        const fs::path target = fs::path(directory) / fileName;
        if (!WritePng(target.string(), decoded)) {
            writeError = "cannot write " + target.string();
            return index;
        }
        gltfImage.uri = UriOfPath(fileName);
    }
    model.images.push_back(gltfImage);
    tinygltf::Texture texture;
    texture.source = static_cast<int>(model.images.size() - 1);
    model.textures.push_back(texture);
    ++result.textures;
    index = static_cast<int>(model.textures.size() - 1);
    return index;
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

    const std::string materialName = m                           ? NameToUtf8(m->name)
                                     : entry == kMissingMaterial ? std::string("missing_material")
                                                                 : std::string("no_material");
    tinygltf::Material material = PbrMaterial(m, materialName);
    if (texture >= 0) material.pbrMetallicRoughness.baseColorTexture.index = texture;
    model.materials.push_back(material);
    return materials[key] = static_cast<int>(model.materials.size() - 1);
}

void GltfBuilder::AddPrimitive(tinygltf::Mesh& mesh, const Primitive& p, int material) {
    const size_t count = p.positions.size() / 3;
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = material;

    const int positions =
        AddAccessor(AddView(p.positions.data(), p.positions.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
    // Readers need the bounds of the positions; they are exact floats.
    std::vector<double> low(3, INFINITY), high(3, -INFINITY);
    for (size_t i = 0; i < p.positions.size(); ++i) {
        low[i % 3] = std::min<double>(low[i % 3], p.positions[i]);
        high[i % 3] = std::max<double>(high[i % 3], p.positions[i]);
    }
    model.accessors[static_cast<size_t>(positions)].minValues = low;
    model.accessors[static_cast<size_t>(positions)].maxValues = high;
    primitive.attributes["POSITION"] = positions;
    primitive.attributes["NORMAL"] =
        AddAccessor(AddView(p.normals.data(), p.normals.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
    if (!p.uvs.empty())
        primitive.attributes["TEXCOORD_0"] =
            AddAccessor(AddView(p.uvs.data(), p.uvs.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                        TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, count);
    primitive.indices = AddAccessor(
        AddView(p.indices.data(), p.indices.size() * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
        TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, p.indices.size());
    mesh.primitives.push_back(primitive);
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

    tinygltf::Mesh out;
    out.name = NameToUtf8(mesh.name);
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
        AddPrimitive(out, p, MaterialFor(mesh, entry, withUv));
    }
    if (out.primitives.empty()) return;

    result.primitives += static_cast<int>(out.primitives.size());
    model.meshes.push_back(out);
    tinygltf::Node node;
    node.name = out.name;
    node.mesh = static_cast<int>(model.meshes.size() - 1);
    model.nodes.push_back(node);
    ++result.meshes;
}

bool GltfBuilder::Build(std::string& error) {
    model.asset.version = "2.0";
    model.asset.generator = "ruvhost";
    for (const MeshSnapshot& mesh : scene.meshes) AddMesh(mesh);
    if (!writeError.empty()) {
        error = writeError;
        return false;
    }
    // A scene must list at least one node; a file without faces gives an
    // asset without a scene.
    if (!model.nodes.empty()) {
        tinygltf::Scene root;
        for (size_t n = 0; n < model.nodes.size(); ++n) root.nodes.push_back(static_cast<int>(n));
        model.scenes.push_back(root);
        model.defaultScene = 0;
    }
    return true;
}

bool WriteBytes(const fs::path& path, const std::string& bytes, std::string& error) {
    if (WriteFileBytes(path, bytes.data(), bytes.size())) return true;
    error = "cannot write " + path.string();
    return false;
}

}  // namespace

bool WriteGltf(const SceneSnapshot& scene, const std::string& directory, const std::string& name,
               const GltfOptions& options, std::string& error, GltfResult* result) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    const fs::path dir(directory);

    GltfBuilder builder(scene, directory, name, options);
    if (!builder.Build(error)) return false;
    if (result) *result = builder.result;
    tinygltf::Model& model = builder.model;

    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);  // images are named or embedded above
    if (options.binary) {
        std::ostringstream glb;
        if (!writer.WriteGltfSceneToStream(&model, glb, false, true)) {
            error = "cannot write " + (dir / (name + ".glb")).string();
            return false;
        }
        return WriteBytes(dir / (name + ".glb"), glb.str(), error);
    }

    // tinygltf writes the buffer to the file its URI names, relative to the
    // .gltf; a name that had to be encoded is then given its real name.
    const std::string binName = name + ".bin";
    const std::string binUri = UriOfPath(binName);
    if (!model.buffers.empty()) model.buffers[0].uri = binUri;
    const fs::path gltfPath = dir / (name + ".gltf");
    if (!writer.WriteGltfSceneToFile(&model, gltfPath.string(), false, false, true, false)) {
        error = "cannot write " + gltfPath.string();
        return false;
    }
    if (model.buffers.empty()) return true;
    if (binUri != binName) fs::rename(dir / binUri, dir / binName, ec);
    if (ec || fs::file_size(dir / binName, ec) != model.buffers[0].data.size() || ec) {
        error = "cannot write " + (dir / binName).string();
        return false;
    }
    return true;
}
