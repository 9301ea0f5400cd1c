/*
 * Pairs a scene's meshes with the objects of a chunk walk to tell lights, cameras and empty
 * objects from real meshes, and lists the walked materials that went unused. FindSceneFacts
 * gathers this; the count functions turn its result into phrases that carry their own leading
 * separator, or into nothing.
 */
#include "host/scene_facts.h"

#include "host/text_format.h"

const char* MeshKindName(MeshKind kind) {
    switch (kind) {
    case MeshKind::Mesh: return "mesh";
    case MeshKind::Light: return "light";
    case MeshKind::Camera: return "camera";
    case MeshKind::Empty: return "empty";
    }
    return "mesh";
}

SceneFacts FindSceneFacts(const SceneSnapshot& scene, const ChunkWalk& walk) {
    SceneFacts facts;
    facts.kinds.assign(scene.meshes.size(), MeshKind::Mesh);
    // Pairing is by index, so when the counts differ no mesh is reclassified and all stay Mesh.
    const bool sameObjects = walk.objects.size() == scene.meshes.size();
    for (size_t i = 0; sameObjects && i < scene.meshes.size(); ++i) {
        const MeshSnapshot& mesh = scene.meshes[i];
        const WalkedObject& object = walk.objects[i];
        // A differing name or geometry on either side leaves just this mesh as Mesh.
        if (object.name != mesh.name || object.triangleMesh || !mesh.vertices.empty() || !mesh.faces.empty() ||
            !mesh.mappingCoords.empty())
            continue;
        MeshKind& kind = facts.kinds[i];
        if (object.light) {
            kind = MeshKind::Light;
            ++facts.lights;
        } else if (object.camera) {
            kind = MeshKind::Camera;
            ++facts.cameras;
        } else {
            kind = MeshKind::Empty;
            ++facts.empties;
        }
    }
    size_t used = 0;
    for (const WalkedMaterial& m : walk.materials) used += m.used;
    // Unused materials are listed only when the walk's used total matches the scene's count;
    // otherwise the list stays empty.
    if (used == static_cast<size_t>(scene.materialCount))
        for (const WalkedMaterial& m : walk.materials)
            if (!m.used) facts.unusedMaterials.push_back(m);
    return facts;
}

// Also true for a scene without meshes.
bool HasNoFaces(const SceneSnapshot& scene) {
    for (const MeshSnapshot& mesh : scene.meshes)
        if (!mesh.faces.empty()) return false;
    return true;
}

std::string MeshKindCounts(const SceneFacts& facts) {
    std::string out;
    auto add = [&](size_t n, const char* one, const char* many) {
        // Zero counts add neither text nor comma.
        if (n) out += (out.empty() ? "" : ", ") + Count(n, one, many);
    };
    add(facts.lights, "light", "lights");
    add(facts.cameras, "camera", "cameras");
    add(facts.empties, "object without geometry", "objects without geometry");
    return out.empty() ? out : " (" + out + ")";
}

std::string UnusedMaterialCount(const SceneFacts& facts) {
    if (facts.unusedMaterials.empty()) return "";
    return ", " + Count(facts.unusedMaterials.size(), "unused material", "unused materials");
}
