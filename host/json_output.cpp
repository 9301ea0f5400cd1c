#include "host/json_output.h"

#include <cstdint>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "host/text_format.h"

namespace {

// Floats are kept as single precision, so each prints as the shortest text
// that reads back as the same float.
// Keys keep the order in which they are set.
using Json =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

Json Triple(const float* v) { return Json::array({v[0], v[1], v[2]}); }

const char* StatusName(ImportOutcome::Status status) {
    switch (status) {
    case ImportOutcome::Status::Ok: return "ok";
    case ImportOutcome::Status::Failed: return "failed";
    case ImportOutcome::Status::Unreadable: return "unreadable";
    case ImportOutcome::Status::ModuleError: return "module error";
    case ImportOutcome::Status::OutOfMemory: return "out of memory";
    }
    return "failed";
}

Json MaterialJson(const MaterialSnapshot& m) {
    if (!m.present) return nullptr;
    Json j = Json::object();
    j["name"] = NameToUtf8(m.name);
    j["id"] = m.id;
    j["ambient"] = m.hasAmbient ? Triple(m.ambient) : Json(nullptr);
    j["diffuse"] = m.hasDiffuse ? Triple(m.diffuse) : Json(nullptr);
    j["specular"] = m.hasSpecular ? Triple(m.specular) : Json(nullptr);
    j["shininess"] = m.hasShininess ? Json(m.shininess) : Json(nullptr);
    j["transparency"] = m.transparency;
    j["texture"] = m.texture.empty() ? Json(nullptr) : Json(NameToUtf8(m.texture));
    return j;
}

Json MeshJson(const MeshSnapshot& mesh, bool full) {
    Json j = Json::object();
    j["name"] = NameToUtf8(mesh.name);
    j["vertexCount"] = mesh.vertices.size();
    j["faceCount"] = mesh.faces.size();
    j["mappingCoordCount"] = mesh.mappingCoords.size();
    if (mesh.vertices.empty())
        j["bounds"] = nullptr;
    else
        j["bounds"] = Json{{"min", Triple(mesh.bounds)}, {"max", Triple(mesh.bounds + 3)}};
    j["hasSmoothingGroups"] = mesh.hasSmoothingGroups;
    Json materials = Json::array();
    for (const MaterialSnapshot& m : mesh.materials) materials.push_back(MaterialJson(m));
    j["materials"] = std::move(materials);
    if (!full) return j;

    Json vertices = Json::array();
    for (const Vertex& v : mesh.vertices) vertices.push_back(Json::array({v.x, v.y, v.z}));
    Json faces = Json::array();
    for (const Face& f : mesh.faces) faces.push_back(Json::array({f.first, f.second, f.third}));
    Json uvs = Json::array();
    for (const MappingCoord& c : mesh.mappingCoords) uvs.push_back(Json::array({c.u, c.v}));
    j["vertices"] = std::move(vertices);
    j["faces"] = std::move(faces);
    j["mappingCoords"] = std::move(uvs);
    j["smoothingGroups"] = mesh.smoothingGroups;
    j["faceMaterials"] = mesh.faceMaterials;
    return j;
}

Json WarningJson(const Warning& w) {
    Json j = Json::object();
    j["kind"] = WarningKindName(w.kind);
    j["message"] = NameToUtf8(w.message);
    switch (w.kind) {
    case Warning::Kind::Keyframer: {
        j["placementsLeftOut"] = w.count;
        j["objectNodes"] = w.nodes;
        j["facesPlaced"] = w.facesPlaced;
        j["facesImported"] = w.facesImported;
        Json objects = Json::array();
        for (const auto& [name, n] : w.objects) objects.push_back(Json{{"name", NameToUtf8(name)}, {"placements", n}});
        j["objects"] = std::move(objects);
        break;
    }
    case Warning::Kind::Texture: {
        j["material"] = NameToUtf8(w.material);
        j["texture"] = NameToUtf8(w.name);
        j["found"] = w.path.empty() ? Json(nullptr) : Json(NameToUtf8(w.path));
        Json tried = Json::array();
        for (const std::string& path : w.tried) tried.push_back(NameToUtf8(path));
        j["tried"] = std::move(tried);
        break;
    }
    case Warning::Kind::FaceMaterial:
        j["mesh"] = NameToUtf8(w.mesh);
        j["name"] = NameToUtf8(w.name);
        j["faces"] = w.count;
        break;
    case Warning::Kind::FaceIndex:
    case Warning::Kind::Degenerate:
        j["mesh"] = NameToUtf8(w.mesh);
        j["faces"] = w.count;
        break;
    case Warning::Kind::NonFinite:
        j["mesh"] = NameToUtf8(w.mesh);
        j["vertices"] = w.count;
        break;
    }
    return j;
}

Json FileJson(const FileResult& result, bool full) {
    const ImportOutcome& outcome = result.outcome;
    Json j = Json::object();
    j["file"] = NameToUtf8(result.file);
    j["status"] = StatusName(outcome.status);
    if (outcome.status != ImportOutcome::Status::Ok) j["error"] = NameToUtf8(outcome.message);
    if (outcome.status == ImportOutcome::Status::Ok || outcome.status == ImportOutcome::Status::Failed) {
        j["bytesRead"] = outcome.bytesRead;
        j["fileSize"] = outcome.fileSize;
    }
    if (outcome.status != ImportOutcome::Status::Ok) return j;

    Json meshes = Json::array();
    size_t vertices = 0, faces = 0, uvs = 0;
    for (const MeshSnapshot& mesh : outcome.scene.meshes) {
        meshes.push_back(MeshJson(mesh, full));
        vertices += mesh.vertices.size();
        faces += mesh.faces.size();
        uvs += mesh.mappingCoords.size();
    }
    j["meshes"] = std::move(meshes);
    j["totals"] = Json{{"meshes", outcome.scene.meshes.size()},
                       {"vertices", vertices},
                       {"faces", faces},
                       {"mappingCoords", uvs},
                       {"materials", outcome.scene.materialCount}};
    if (!result.warnings) return j;
    Json warnings = Json::array();
    for (const Warning& w : *result.warnings) warnings.push_back(WarningJson(w));
    j["warnings"] = std::move(warnings);
    return j;
}

bool IsScalar(const Json& j) { return !j.is_object() && !j.is_array(); }

// Objects one key a line; arrays of scalars, and arrays of such arrays
// (vertices, faces), kept on one line per element so that the arrays of
// --full stay readable. Every value itself is written by the library.
void Write(const Json& j, int depth, std::string& out) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
    if (j.is_object()) {
        if (j.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            out += inner + Json(it.key()).dump() + ": ";
            Write(it.value(), depth + 1, out);
        }
        out += "\n" + indent + "}";
    } else if (j.is_array()) {
        if (j.empty()) {
            out += "[]";
            return;
        }
        bool flat = std::all_of(j.begin(), j.end(), [](const Json& e) { return IsScalar(e); });
        if (flat) {
            out += "[";
            for (size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + j[i].dump();
            out += "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < j.size(); ++i) {
            if (i) out += ",\n";
            out += inner;
            Write(j[i], depth + 1, out);
        }
        out += "\n" + indent + "]";
    } else {
        out += j.dump();
    }
}

}  // namespace

std::string FormatFileJson(const FileResult& result, bool full) {
    std::string out;
    Write(FileJson(result, full), 2, out);
    return out;
}

// As Write lays out {"files": [entries]}.
std::string FileJsonBefore(size_t index) { return index ? ",\n    " : "{\n  \"files\": [\n    "; }

std::string FileJsonEnd(size_t count) { return count ? "\n  ]\n}\n" : "{\n  \"files\": []\n}\n"; }

std::string JoinFileJson(const std::vector<std::string>& entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) out += FileJsonBefore(i) + entries[i];
    return out + FileJsonEnd(entries.size());
}

std::string FormatJson(const std::vector<FileResult>& results, bool full) {
    std::vector<std::string> entries;
    for (const FileResult& r : results) entries.push_back(FormatFileJson(r, full));
    return JoinFileJson(entries);
}
