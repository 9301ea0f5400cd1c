#include "host/obj_export.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "host/text_format.h"

namespace {

// OBJ names end at white space; keep them one word of printable bytes.
std::string ObjName(const std::string& name, const char* fallback) {
    std::string out;
    for (unsigned char c : NameToUtf8(name)) out += (c <= 0x20 || c == 0x7F || c == '#') ? '_' : static_cast<char>(c);
    return out.empty() ? fallback : out;
}

std::string Colour(const char* key, const float* rgb) {
    return std::string(key) + " " + FormatFloat(rgb[0]) + " " + FormatFloat(rgb[1]) + " " + FormatFloat(rgb[2]) + "\n";
}

struct MtlEntry {
    std::string name;
    const MaterialSnapshot* material;  // null: the stand-in for missing ones
};

}  // namespace

ObjFiles FormatObj(const SceneSnapshot& scene, const std::string& mtlFileName) {
    ObjFiles files;

    // One mtl entry per distinct material, plus one stand-in for faces whose
    // material was not found; names made unique.
    std::vector<MtlEntry> entries;
    std::map<int, size_t> entryOfId;
    std::set<std::string> taken;
    auto unique = [&](std::string base) {
        std::string name = base;
        for (int n = 2; !taken.insert(name).second; ++n) name = base + "_" + std::to_string(n);
        return name;
    };
    const size_t noEntry = SIZE_MAX;
    size_t missingEntry = noEntry;
    for (const MeshSnapshot& mesh : scene.meshes) {
        for (const MaterialSnapshot& m : mesh.materials) {
            if (m.present) {
                if (entryOfId.count(m.id)) continue;
                entryOfId[m.id] = entries.size();
                entries.push_back({unique(ObjName(m.name, "material")), &m});
            } else if (missingEntry == noEntry) {
                missingEntry = entries.size();
                entries.push_back({unique("missing_material"), nullptr});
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
        mtl += "d " + FormatFloat(1.0f - m.transparency) + "\n";
        if (!m.texture.empty()) mtl += "map_Kd " + m.texture + "\n";
        mtl += "\n";
    }

    std::string& obj = files.obj;
    obj += "mtllib " + mtlFileName + "\n";
    size_t vertexBase = 1, uvBase = 1;
    for (const MeshSnapshot& mesh : scene.meshes) {
        obj += "o " + ObjName(mesh.name, "object") + "\n";
        for (const Vertex& v : mesh.vertices)
            obj += "v " + FormatFloat(v.x) + " " + FormatFloat(v.y) + " " + FormatFloat(v.z) + "\n";
        // Mapping coordinates go with vertices of the same index; a mesh with
        // fewer of them than vertices is written without.
        const bool withUv = !mesh.vertices.empty() && mesh.mappingCoords.size() >= mesh.vertices.size();
        if (withUv)
            for (const MappingCoord& c : mesh.mappingCoords)
                obj += "vt " + FormatFloat(c.u) + " " + FormatFloat(c.v) + "\n";

        // Faces grouped by material, in order of first use, so that each
        // material makes one run; file order within each group.
        std::vector<size_t> entryOfFace(mesh.faces.size(), noEntry);
        std::vector<size_t> order;  // entries in order of first use
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            int32_t k = mesh.MaterialOfFace(f);
            if (k < 0) continue;
            const MaterialSnapshot& m = mesh.materials[static_cast<size_t>(k)];
            entryOfFace[f] = m.present ? entryOfId[m.id] : missingEntry;
            if (std::find(order.begin(), order.end(), entryOfFace[f]) == order.end()) order.push_back(entryOfFace[f]);
        }
        if (order.empty()) order.push_back(noEntry);

        bool haveGroup = false;
        uint32_t currentGroup = 0;
        for (size_t entry : order) {
            if (entry != noEntry) obj += "usemtl " + entries[entry].name + "\n";
            for (size_t f = 0; f < mesh.faces.size(); ++f) {
                if (entryOfFace[f] != entry) continue;
                if (!mesh.FaceIsValid(f)) {
                    ++files.skippedFaces;
                    continue;
                }
                // Faces without a value (see perFaceLimit) are in no group.
                const uint32_t group = f < mesh.smoothingGroups.size() ? mesh.smoothingGroups[f] : 0;
                if (!mesh.smoothingGroups.empty() && (!haveGroup || group != currentGroup)) {
                    currentGroup = group;
                    haveGroup = true;
                    obj += currentGroup == 0 ? std::string("s off\n") : "s " + std::to_string(currentGroup) + "\n";
                }
                const Face& face = mesh.faces[f];
                obj += "f";
                for (int32_t corner : {face.first, face.second, face.third}) {
                    obj += " " + std::to_string(vertexBase + static_cast<size_t>(corner));
                    if (withUv) obj += "/" + std::to_string(uvBase + static_cast<size_t>(corner));
                }
                obj += "\n";
            }
        }
        vertexBase += mesh.vertices.size();
        if (withUv) uvBase += mesh.mappingCoords.size();
    }
    if (files.skippedFaces)
        obj += "# " + std::to_string(files.skippedFaces) + " faces left out: their corners name missing vertices\n";
    return files;
}

namespace {

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path.string();
    return ok;
}

}  // namespace

bool WriteObj(const SceneSnapshot& scene, const std::string& directory, const std::string& name, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const std::filesystem::path dir(directory);
    ObjFiles files = FormatObj(scene, name + ".mtl");
    return WriteText(dir / (name + ".obj"), files.obj, error) && WriteText(dir / (name + ".mtl"), files.mtl, error);
}
