#include "host/obj_export.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "host/face_groups.h"
#include "host/output_file.h"
#include "host/kit/normals.h"
#include "host/text_format.h"
#include "host/texture_files.h"
#include "host/unique_names.h"

namespace {

// OBJ names end at white space; keep them one word of printable bytes.
std::string ObjName(const std::string& name, const char* fallback) {
    std::string out;
    for (unsigned char c : NameToUtf8(name)) out += (c <= 0x20 || c == 0x7F || c == '#') ? '_' : static_cast<char>(c);
    return out.empty() ? fallback : out;
}

// A file name on one line of the mtl: control bytes would end the line.
std::string OneLine(const std::string& text) {
    std::string out;
    for (unsigned char c : NameToUtf8(text)) out += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    return out;
}

// A number as OBJ readers take it: -0 is written as 0.
std::string Number(float value) { return value == 0 ? std::string("0") : FormatFloat(value); }

std::string Triple(const char* key, float a, float b, float c) {
    return std::string(key) + " " + Number(a) + " " + Number(b) + " " + Number(c) + "\n";
}

std::string Colour(const char* key, const float* rgb) { return Triple(key, rgb[0], rgb[1], rgb[2]); }

// OBJ has one smoothing group per face, 3DS a set of 32: the face's lowest
// group (bit 0 is group 1). The normals carry the rest of the set.
std::string SmoothingLine(uint32_t mask) {
    if (mask == 0) return "s off\n";
    return "s " + std::to_string(std::countr_zero(mask) + 1) + "\n";
}

struct MtlEntry {
    std::string name;
    const MaterialSnapshot* material;  // null: the stand-in for missing ones
};

}  // namespace

ObjFiles FormatObj(const SceneSnapshot& scene, const std::string& mtlFileName, const ObjTexturePaths& texturePaths,
                   Welding welding) {
    ObjFiles files;

    // One mtl entry per distinct material, plus one stand-in for faces whose
    // material was not found; names made unique.
    std::vector<MtlEntry> entries;
    std::map<int, size_t> entryOfId;
    UniqueNames names;
    const size_t noEntry = SIZE_MAX;
    size_t missingEntry = noEntry;
    for (const MeshSnapshot& mesh : scene.meshes) {
        for (const MaterialSnapshot& m : mesh.materials) {
            if (m.present) {
                if (entryOfId.count(m.id)) continue;
                entryOfId[m.id] = entries.size();
                entries.push_back({names.Claim(ObjName(m.name, "material"), "_"), &m});
            } else if (missingEntry == noEntry) {
                missingEntry = entries.size();
                entries.push_back({names.Claim("missing_material", "_"), nullptr});
            }
        }
    }

    std::string& mtl = files.mtl;
    for (const MtlEntry& e : entries) {
        mtl += "newmtl " + e.name + "\n";
        if (!e.material) {
            const float grey[3] = {0.7f, 0.7f, 0.7f};
            mtl += Colour("Kd", grey) + "\n";
            continue;
        }
        const MaterialSnapshot& m = *e.material;
        if (m.hasAmbient) mtl += Colour("Ka", m.ambient);
        if (m.hasDiffuse) mtl += Colour("Kd", m.diffuse);
        if (m.hasSpecular) mtl += Colour("Ks", m.specular);
        if (m.hasShininess) mtl += "Ns " + std::to_string(m.shininess) + "\n";
        mtl += "d " + Number(1.0f - m.transparency) + "\n";
        if (!m.texture.empty()) {
            auto it = texturePaths.find(m.texture);
            if (it == texturePaths.end()) mtl += "# texture " + OneLine(m.texture) + " not found beside the 3DS file\n";
            mtl += "map_Kd " + OneLine(it != texturePaths.end() ? it->second : TextureBaseName(m.texture)) + "\n";
        }
        mtl += "\n";
    }

    std::string& obj = files.obj;
    if (!mtlFileName.empty()) obj += "mtllib " + mtlFileName + "\n";
    size_t vertexBase = 1, uvBase = 1, normalBase = 1;
    for (const MeshSnapshot& mesh : scene.meshes) {
        obj += "o " + ObjName(mesh.name, "object") + "\n";
        for (const Vertex& v : mesh.vertices) obj += Triple("v", v.x, v.y, v.z);
        // Mapping coordinates go with vertices of the same index; a mesh with
        // fewer of them than vertices is written without.
        const bool withUv = !mesh.vertices.empty() && mesh.mappingCoords.size() >= mesh.vertices.size();
        if (withUv)
            for (const MappingCoord& c : mesh.mappingCoords) obj += "vt " + Number(c.u) + " " + Number(c.v) + "\n";
        const MeshNormals normals = ComputeNormals(mesh, welding);
        for (const auto& n : normals.normals) obj += Triple("vn", n[0], n[1], n[2]);

        // Faces grouped by material, in order of first use, so that each
        // material makes one run; file order within each group.
        std::vector<size_t> entryOfFace(mesh.faces.size(), noEntry);
        for (size_t f = 0; f < mesh.faces.size(); ++f)
            if (const MaterialSnapshot* m = mesh.MaterialAt(f))
                entryOfFace[f] = m->present ? entryOfId[m->id] : missingEntry;
        const auto groups = GroupFaces(entryOfFace);

        bool haveGroup = false;
        std::string currentGroup;
        for (size_t g = 0; g < groups.keys.size(); ++g) {
            const size_t entry = groups.keys[g];
            if (entry != noEntry) obj += "usemtl " + entries[entry].name + "\n";
            for (size_t i = groups.first[g]; i < groups.first[g + 1]; ++i) {
                const size_t f = groups.faces[i];
                if (!mesh.FaceIsValid(f)) {
                    ++files.skippedFaces;
                    continue;
                }
                // Faces without a value (see perFaceLimit) are in no group.
                const std::string group = SmoothingLine(f < mesh.smoothingGroups.size() ? mesh.smoothingGroups[f] : 0);
                if (!mesh.smoothingGroups.empty() && (!haveGroup || group != currentGroup)) {
                    currentGroup = group;
                    haveGroup = true;
                    obj += currentGroup;
                }
                const Face& face = mesh.faces[f];
                obj += "f";
                int k = 0;
                for (int32_t corner : {face.first, face.second, face.third}) {
                    obj += " " + std::to_string(vertexBase + static_cast<size_t>(corner)) + "/";
                    if (withUv) obj += std::to_string(uvBase + static_cast<size_t>(corner));
                    obj += "/" + std::to_string(normalBase + normals.Corner(f, k++));
                }
                obj += "\n";
            }
        }
        vertexBase += mesh.vertices.size();
        if (withUv) uvBase += mesh.mappingCoords.size();
        normalBase += normals.normals.size();
    }
    if (files.skippedFaces)
        obj += "# " + std::to_string(files.skippedFaces) + " faces left out: their corners name missing vertices\n";
    return files;
}

bool WriteObj(const SceneSnapshot& scene, const std::string& directory, const std::string& name,
              const ObjOptions& options, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(directory, ec);
    const fs::path dir(directory);

    TextureLookup ownLookup(options.sourceDirectory, false);
    TextureLookup& textures = options.textures ? *options.textures : ownLookup;
    ObjTexturePaths texturePaths;
    std::map<std::string, std::string> copyOf;  // by the file found: its copy's name
    for (const MeshSnapshot& mesh : scene.meshes)
        for (const MaterialSnapshot& m : mesh.materials) {
            if (m.texture.empty() || texturePaths.count(m.texture)) continue;
            const TextureFile file = textures.Find(m.texture);
            if (file.path.empty()) continue;
            std::string written;
            if (options.copyTextures) {
                // Many names can lead to one file: it is copied once.
                auto copied = copyOf.find(file.path);
                if (copied != copyOf.end()) {
                    written = copied->second;
                } else {
                    if (!CopyTextureInto(file.path, dir, written, error)) return false;
                    copyOf.emplace(file.path, written);
                }
            } else {
                // Relative to the OBJ's folder, with forward slashes, as OBJ
                // readers on every system take it.
                const fs::path relative = fs::proximate(fs::absolute(file.path, ec), fs::absolute(dir, ec), ec);
                written = relative.generic_string();
            }
            texturePaths.emplace(m.texture, written);
        }

    ObjFiles files = FormatObj(scene, name + ".mtl", texturePaths, options.welding);
    // Both files whole before either is in place.
    OutputFile obj(dir / (options.fileName.empty() ? name + ".obj" : options.fileName)), mtl(dir / (name + ".mtl"));
    return obj.Write(files.obj.data(), files.obj.size(), error) &&
           mtl.Write(files.mtl.data(), files.mtl.size(), error) && CommitBoth(obj, mtl, error);
}
