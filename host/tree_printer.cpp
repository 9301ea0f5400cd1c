/*
 * Builds the text report of one import in a single pass over the meshes, adding up the totals on
 * the way and appending the unused materials, the total line and the warnings after them. The
 * optional facts refine the report: without them every entry is printed as an ordinary mesh and
 * nothing is said about unused materials. The functions only read their arguments and return the
 * text, leaving the writing to the caller.
 */
#include "host/tree_printer.h"

#include <cstdint>
#include <vector>

#include "host/text_format.h"

namespace {

// Colours and shininess have flags of their own, so a value the file left out reads "none" rather
// than as a made-up number; transparency has no such flag and is always printed.
std::string DescribeMaterial(const MaterialSnapshot& m) {
    if (!m.present) return "not found";
    std::string out;
    out += "ambient " + (m.hasAmbient ? FormatTriple(m.ambient) : std::string("none"));
    out += ", diffuse " + (m.hasDiffuse ? FormatTriple(m.diffuse) : std::string("none"));
    out += ", specular " + (m.hasSpecular ? FormatTriple(m.specular) : std::string("none"));
    out += ", shininess " + (m.hasShininess ? std::to_string(m.shininess) : std::string("none"));
    out += ", transparency " + FormatFloat(m.transparency);
    out += ", texture " + (m.texture.empty() ? std::string("none") : QuoteName(m.texture));
    return out;
}

}  // namespace

std::string FormatTree(const std::string& file, const ImportOutcome& outcome, const std::vector<Warning>& warnings,
                       const SceneFacts* facts) {
    const SceneSnapshot& scene = outcome.scene;
    // Control bytes in the file name are escaped because a line break in it would split the first
    // line of the report.
    std::string out = EscapeControlBytes(file) + "\n";
    out += std::string("  coordinates: ") + CoordinateFrame + "\n";
    size_t vertices = 0, faces = 0, uvs = 0;
    for (size_t i = 0; i < scene.meshes.size(); ++i) {
        const MeshSnapshot& mesh = scene.meshes[i];
        // Added before the kind is looked at, so the totals cover every entry of the scene, lights
        // and cameras included.
        vertices += mesh.vertices.size();
        faces += mesh.faces.size();
        uvs += mesh.mappingCoords.size();
        // What the module gives as an empty mesh, where the walk tells what
        // the object is (it holds nothing, so there is nothing else to say).
        const MeshKind kind = facts && i < facts->kinds.size() ? facts->kinds[i] : MeshKind::Mesh;
        if (kind != MeshKind::Mesh) {
            out += "  mesh " + QuoteName(mesh.name) + ": " +
                   (kind == MeshKind::Light    ? "a light, no geometry"
                    : kind == MeshKind::Camera ? "a camera, no geometry"
                                               : "an object without geometry") +
                   "\n";
            continue;
        }

        out += "  mesh " + QuoteName(mesh.name) + ": " + Count(mesh.vertices.size(), "vertex", "vertices") + ", " +
               Count(mesh.faces.size(), "face", "faces") + ", " +
               Count(mesh.mappingCoords.size(), "mapping coordinate", "mapping coordinates") +
               ", smoothing groups: " + (mesh.hasSmoothingGroups ? "yes" : "no") + "\n";
        // A mesh without vertices has no extent to show, so its bounds line is left out. The six
        // floats are two corners, the second starting at index 3.
        if (!mesh.vertices.empty())
            out += "    bounds " + FormatTriple(mesh.bounds) + " to " + FormatTriple(mesh.bounds + 3) + "\n";

        // Indexed by the same k as mesh.materials, so the two lists have to stay in step.
        const std::vector<size_t> facesOf = mesh.FacesPerMaterial();
        for (size_t k = 0; k < mesh.materials.size(); ++k) {
            // A material that was not found may still carry a name, as NameMissingMaterials fills
            // it in; it then reads as the quoted name, the face count and "not found". With no
            // name either, only the slot number and the count come before that.
            const MaterialSnapshot& m = mesh.materials[k];
            // A name not found still shows the name the file gave.
            out += "    material " + std::to_string(k) + " " +
                   (m.present || !m.name.empty() ? QuoteName(m.name) + " " : "") + "(" +
                   Count(facesOf[k], "face", "faces") + "): " + DescribeMaterial(m) + "\n";
        }
    }
    if (facts)
        for (const WalkedMaterial& m : facts->unusedMaterials)
            out += "  material " + (m.named ? QuoteName(m.name) + ": unused" : std::string("without a name: unused")) +
                   " (defined at byte " + std::to_string(m.offset) +
                   (m.named ? "; no face uses it)" : "; the module drops it)") + "\n";
    // The kind counts follow the mesh count directly, as in "4 meshes (1 light, 1 camera)", so
    // lights, cameras and empty objects are part of the 4 and not added to it.
    out += "  total: " + Count(scene.meshes.size(), "mesh", "meshes") + (facts ? MeshKindCounts(*facts) : "") + ", " +
           Count(vertices, "vertex", "vertices") + ", " + Count(faces, "face", "faces") + ", " +
           Count(uvs, "mapping coordinate", "mapping coordinates") + ", " +
           Count(static_cast<size_t>(scene.materialCount), "material", "materials") +
           (facts ? UnusedMaterialCount(*facts) : "") + "\n";
    // Warnings keep the order of the list they came in.
    for (const Warning& w : warnings) out += "  warning: " + w.message + "\n";
    return out;
}
