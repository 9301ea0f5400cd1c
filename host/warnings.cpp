/*
 * Inspects an imported scene and the chunk walk of its file, and gathers what a user should know
 * as a list of warnings. Problems are counted and merged, so a mesh with thousands of bad faces
 * gives one entry per kind and not one per face. Each warning carries a finished message and also
 * the names and counts behind it as fields. NameMissingMaterials has to run on the scene before
 * FindWarnings if missing materials are to be reported by name.
 */
#include "host/warnings.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "host/scene_facts.h"
#include "host/text_format.h"
#include "host/texture_files.h"

namespace {

bool IsFinite(const Vertex& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A face whose corners are valid but repeat a vertex, or span no area.
bool IsDegenerate(const MeshSnapshot& mesh, const Face& face) {
    // The corner indices must have passed FaceIsValid, since they are used below without a check.
    // A repeated index settles the matter before any coordinate is read, so it counts even when a
    // vertex is not finite.
    if (face.first == face.second || face.second == face.third || face.first == face.third) return true;
    const Vertex& a = mesh.vertices[static_cast<size_t>(face.first)];
    const Vertex& b = mesh.vertices[static_cast<size_t>(face.second)];
    const Vertex& c = mesh.vertices[static_cast<size_t>(face.third)];
    // No area can be worked out from NaN or infinite corners; such vertices are counted on their
    // own in MeshWarnings.
    if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c)) return false;
    // The cross product of two edges is zero in all three parts when the corners lie on one line:
    // (0,0,0), (1,1,1), (2,2,2) gives 1*2 - 1*2 = 0 each time. Double matters because the product
    // of two tiny float edges could round to 0 in float. The test is exact, so a thin sliver is
    // not reported.
    const double ux = double{b.x} - a.x, uy = double{b.y} - a.y, uz = double{b.z} - a.z;
    const double vx = double{c.x} - a.x, vy = double{c.y} - a.y, vz = double{c.z} - a.z;
    return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
}

void MeshWarnings(const MeshSnapshot& mesh, std::vector<Warning>& out) {
    const std::string name = "mesh " + QuoteName(mesh.name) + ": ";
    int64_t badIndex = 0, degenerate = 0, nonFinite = 0;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        // The order matters: IsDegenerate may only see faces whose indices are valid. It also puts
        // a face under one count at most.
        if (!mesh.FaceIsValid(f))
            ++badIndex;
        else if (IsDegenerate(mesh, mesh.faces[f]))
            ++degenerate;
    }
    for (const Vertex& v : mesh.vertices) nonFinite += !IsFinite(v);

    auto add = [&](Warning::Kind kind, int64_t count, const std::string& text) {
        Warning w{kind, name + text};
        w.mesh = mesh.name;
        w.count = count;
        out.push_back(std::move(w));
    };
    if (badIndex)
        add(Warning::Kind::FaceIndex, badIndex,
            Count(badIndex, "face names", "faces name") + " a vertex that does not exist (the mesh has " +
                Count(static_cast<int64_t>(mesh.vertices.size()), "vertex", "vertices") + ")");
    if (degenerate)
        add(Warning::Kind::Degenerate, degenerate,
            Count(degenerate, "degenerate face", "degenerate faces") + " (a corner repeated, or no area)");
    if (nonFinite)
        add(Warning::Kind::NonFinite, nonFinite,
            Count(nonFinite, "vertex is", "vertices are") +
                " not finite (NaN or infinite); the mesh's bounds may leave them out");

    // One warning per material slot that was not found, with the faces that lost their material
    // through it. The name is empty unless NameMissingMaterials could fill it in, and the message
    // then says it is unknown.
    const std::vector<size_t> facesOf = mesh.FacesPerMaterial();
    for (size_t k = 0; k < mesh.materials.size(); ++k) {
        const MaterialSnapshot& m = mesh.materials[k];
        if (m.present) continue;
        Warning w{Warning::Kind::FaceMaterial,
                  name + "face material " + (m.name.empty() ? std::string("(name unknown)") : QuoteName(m.name)) +
                      " names no material defined before it; " + Count(facesOf[k], "face has", "faces have") +
                      " no material"};
        w.mesh = mesh.name;
        w.name = m.name;
        w.count = facesOf[k];
        out.push_back(std::move(w));
    }
}

void TextureWarnings(const SceneSnapshot& scene, TextureLookup& textures, std::vector<Warning>& out) {
    std::set<std::string> seen;
    for (const MeshSnapshot& mesh : scene.meshes) {
        for (const MaterialSnapshot& m : mesh.materials) {
            // The insert comes last, so only textures of materials that are present enter the set.
            // Each stored name is looked up once, and its warning names the first material that
            // uses it; WOOD.TGA and wood.tga count as two names.
            if (!m.present || m.texture.empty() || !seen.insert(m.texture).second) continue;
            TextureFile file = textures.Find(m.texture);
            if (!file.path.empty() && file.decodable) continue;
            Warning w{Warning::Kind::Texture};
            w.material = m.name;
            w.name = m.texture;
            // Paths are written with '/' on every system, as the tree is
            // the same bytes everywhere.
            w.path = std::filesystem::path(file.path).generic_string();
            for (const std::string& path : file.tried) w.tried.push_back(std::filesystem::path(path).generic_string());
            w.message = "texture " + QuoteName(m.texture) + " of material " + QuoteName(m.name);
            if (file.path.empty()) {
                // Reads, for a lookup in the current folder, "not found (looked for ./WOOD.TGA in
                // any letter case)". The list of tried paths is empty when the stored name ends in
                // a separator, and the message then says that instead.
                w.message += " not found (looked for";
                if (w.tried.empty()) w.message += " nothing: the name has no file name";
                for (size_t i = 0; i < w.tried.size(); ++i) w.message += (i ? ", " : " ") + w.tried[i];
                w.message += w.tried.empty() ? ")" : " in any letter case)";
            } else {
                w.message += " found at " + w.path + " but it does not decode as an image";
            }
            out.push_back(std::move(w));
        }
    }
}

// Compares how often the keyframer places each mesh with the single copy the scene holds. Say a
// wheel of 100 faces is placed 4 times and a body of 500 once: 900 faces are placed, 600 imported,
// and 3 placements are left out. Nothing is reported unless some mesh is placed at least twice.
void KeyframerWarning(const SceneSnapshot& scene, const ChunkWalk& walk, std::vector<Warning>& out) {
    std::map<std::string, int64_t> facesOf;  // first mesh of each name
    int64_t imported = 0;
    for (const MeshSnapshot& mesh : scene.meshes) {
        // emplace keeps the first mesh of a name, so a node counts that one's faces when several
        // meshes share the name, while imported adds up all of them.
        facesOf.emplace(mesh.name, static_cast<int64_t>(mesh.faces.size()));
        imported += static_cast<int64_t>(mesh.faces.size());
    }
    // Placements of objects that are meshes; a node of a dummy or of an
    // object not in the scene places no geometry.
    std::map<std::string, int64_t> placements;
    // The map sorts by name; this list keeps the order in which the nodes first mention each
    // object, which is the order of the message.
    std::vector<std::string> order;
    int64_t placed = 0;
    for (const KeyframeNode& node : walk.keyframeNodes) {
        auto mesh = facesOf.find(node.object);
        if (mesh == facesOf.end()) continue;
        if (placements[node.object]++ == 0) order.push_back(node.object);
        placed += mesh->second;
    }
    Warning w{Warning::Kind::Keyframer};
    for (const std::string& name : order) {
        const int64_t n = placements[name];
        if (n < 2) continue;
        w.objects.emplace_back(name, n);
        // One placement is the mesh already in the scene, so only those beyond it count as left
        // out.
        w.count += n - 1;
    }
    if (w.count == 0) return;
    // Counts every node of the walk, also those skipped above because they place no mesh.
    w.nodes = static_cast<int64_t>(walk.keyframeNodes.size());
    w.facesPlaced = placed;
    w.facesImported = imported;
    w.message = "the keyframer places " + Count(placed, "face", "faces") + " through " +
                Count(w.nodes, "object node", "object nodes") + ", the scene has " + std::to_string(imported) +
                ": the importer reads no keyframer, so " + Count(w.count, "placement is", "placements are") +
                " left out (";
    // The message names five objects at most, so seven give five names and "and 2 more objects";
    // w.objects keeps the full list.
    const size_t shown = std::min<size_t>(w.objects.size(), 5);
    for (size_t i = 0; i < shown; ++i)
        w.message += (i ? ", " : "") + QuoteName(w.objects[i].first) + " placed " +
                     std::to_string(w.objects[i].second) + " times";
    if (w.objects.size() > shown)
        w.message += ", and " + Count(static_cast<int64_t>(w.objects.size() - shown), "more object", "more objects");
    w.message += ")";
    out.push_back(std::move(w));
}

}  // namespace

const char* WarningKindName(Warning::Kind kind) {
    switch (kind) {
    case Warning::Kind::Keyframer: return "keyframer";
    case Warning::Kind::Texture: return "texture";
    case Warning::Kind::FaceIndex: return "face-index";
    case Warning::Kind::Degenerate: return "degenerate";
    case Warning::Kind::NonFinite: return "non-finite";
    case Warning::Kind::FaceMaterial: return "face-material";
    case Warning::Kind::NoFaces: return "no-faces";
    }
    // Reached only by a value that is none of the kinds above. With no default case, a compiler
    // that checks switches over enums can point out a new kind that has no name yet.
    return "unknown";
}

// Fills in the names of materials that were not found, taken from the walk, and leaves present
// false, so they still count as missing. The walk's objects and the meshes are paired by position:
// a different number of them makes every pairing doubtful and nothing is changed, while a mismatch
// in name or material count skips just that mesh.
void NameMissingMaterials(SceneSnapshot& scene, const ChunkWalk& walk) {
    if (walk.objects.size() != scene.meshes.size()) return;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        MeshSnapshot& mesh = scene.meshes[i];
        const WalkedObject& object = walk.objects[i];
        if (object.name != mesh.name || object.faceMaterials.size() != mesh.materials.size()) continue;
        for (size_t k = 0; k < mesh.materials.size(); ++k)
            if (!mesh.materials[k].present) mesh.materials[k].name = object.faceMaterials[k];
    }
}

// The order of the list is fixed: no faces, keyframer, textures, then the meshes in scene order. A
// scene without faces still goes through the other checks.
std::vector<Warning> FindWarnings(const SceneSnapshot& scene, const ChunkWalk& walk, TextureLookup& textures) {
    std::vector<Warning> out;
    if (HasNoFaces(scene)) {
        // The import succeeded, but there is nothing to see.
        const size_t n = scene.meshes.size();
        Warning w{Warning::Kind::NoFaces,
                  n == 0   ? "no faces: the scene has no mesh, so there is no surface to draw or export"
                  : n == 1 ? "no faces: the scene's one mesh has none, so there is no surface to draw or export"
                           : "no faces: none of the scene's " + std::to_string(n) +
                                 " meshes has one, so there is no surface to draw or export"};
        // For this kind the count is the number of meshes, which may be 0, and not a number of
        // faces.
        w.count = static_cast<int64_t>(n);
        out.push_back(std::move(w));
    }
    KeyframerWarning(scene, walk, out);
    TextureWarnings(scene, textures, out);
    for (const MeshSnapshot& mesh : scene.meshes) MeshWarnings(mesh, out);
    return out;
}
