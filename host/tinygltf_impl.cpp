// The one translation unit that compiles Debian's tinygltf (a single-header
// library). ruvhost only writes glTF, and its images are files it names or
// bytes it embeds itself, so tinygltf's own image reading and writing is
// left out (TINYGLTF_NO_STB_IMAGE and friends, set for every includer in
// host/CMakeLists.txt, since they change the header's declarations too).
// Below it, host/gltf_json.h: tinygltf's JSON of single objects, from
// the serializers its whole-model writer uses.
#include "host/gltf_json.h"

#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>

namespace gltfjson {

namespace {
template <typename T, void (*Serialize)(const T&, nlohmann::json&)>
nlohmann::json Serialized(const T& object) {
    nlohmann::json out;
    Serialize(object, out);
    return out;
}
}  // namespace

nlohmann::json Of(const tinygltf::Accessor& a) {
    return Serialized<tinygltf::Accessor, tinygltf::SerializeGltfAccessor>(a);
}
nlohmann::json Of(const tinygltf::Asset& a) { return Serialized<tinygltf::Asset, tinygltf::SerializeGltfAsset>(a); }
nlohmann::json Of(const tinygltf::BufferView& v) {
    return Serialized<tinygltf::BufferView, tinygltf::SerializeGltfBufferView>(v);
}
nlohmann::json Of(const tinygltf::Mesh& m) { return Serialized<tinygltf::Mesh, tinygltf::SerializeGltfMesh>(m); }
nlohmann::json Of(const tinygltf::Node& n) { return Serialized<tinygltf::Node, tinygltf::SerializeGltfNode>(n); }
nlohmann::json Of(const tinygltf::Scene& s) { return Serialized<tinygltf::Scene, tinygltf::SerializeGltfScene>(s); }
nlohmann::json Of(const tinygltf::Texture& t) {
    return Serialized<tinygltf::Texture, tinygltf::SerializeGltfTexture>(t);
}

nlohmann::json Of(const tinygltf::Image& image) {
    nlohmann::json out;
    tinygltf::SerializeGltfImage(image, image.uri, out);
    return out;
}

nlohmann::json Of(const tinygltf::Primitive& primitive) {
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(primitive);
    nlohmann::json out = Of(mesh);
    return std::move(out["primitives"][0]);
}

nlohmann::json Of(const tinygltf::Material& material) {
    nlohmann::json out;
    tinygltf::SerializeGltfMaterial(material, out);
    if (tinygltf::JsonIsNull(out)) tinygltf::JsonSetObject(out);
    return out;
}

nlohmann::json BufferOf(size_t byteLength, const std::string& uri) {
    nlohmann::json out;
    tinygltf::SerializeNumberProperty("byteLength", byteLength, out);
    if (!uri.empty()) tinygltf::SerializeStringProperty("uri", uri, out);
    return out;
}

std::string Base64(const unsigned char* data, size_t size) {
    return tinygltf::base64_encode(data, static_cast<unsigned int>(size));
}

}  // namespace gltfjson
