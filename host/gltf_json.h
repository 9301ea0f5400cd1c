// The JSON tinygltf writes for single glTF objects, so that a document can
// be written one object at a time (host/json_stream.h) in the very bytes
// tinygltf's whole-model writer gives it. Defined in tinygltf_impl.cpp, the
// unit that compiles tinygltf and so reaches its serializers.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

namespace gltfjson {

nlohmann::json Of(const tinygltf::Accessor& accessor);
nlohmann::json Of(const tinygltf::Asset& asset);
nlohmann::json Of(const tinygltf::BufferView& view);
// With the URI the image names (none for one in a buffer view), as the
// writer gives an image when it writes no image files itself.
nlohmann::json Of(const tinygltf::Image& image);
// An empty object when every property has its default value.
nlohmann::json Of(const tinygltf::Material& material);
nlohmann::json Of(const tinygltf::Mesh& mesh);
// One primitive, as it stands in its mesh's list.
nlohmann::json Of(const tinygltf::Primitive& primitive);
nlohmann::json Of(const tinygltf::Node& node);
nlohmann::json Of(const tinygltf::Scene& scene);
nlohmann::json Of(const tinygltf::Texture& texture);
// A buffer of byteLength bytes: in the file uri names, or (uri empty) the
// binary chunk of a .glb.
nlohmann::json BufferOf(size_t byteLength, const std::string& uri);

// tinygltf's base64 (RFC 4648, with padding), as its writer embeds data.
std::string Base64(const unsigned char* data, size_t size);

}  // namespace gltfjson
