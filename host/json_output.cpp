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

const char* StatusName(const FileResult& result) {
    switch (result.outcome.status) {
    case ImportOutcome::Status::Ok: return result.facts && HasNoFaces(result.outcome.scene) ? "empty" : "ok";
    case ImportOutcome::Status::Failed: return "failed";
    case ImportOutcome::Status::Unreadable: return "unreadable";
    case ImportOutcome::Status::ModuleError: return "module error";
    case ImportOutcome::Status::OutOfMemory: return "out of memory";
    }
    return "failed";
}

Json MaterialJson(const MaterialSnapshot& m) {
    // This becomes a JSON null, not a pointer. MeshJson still appends it, so positions in
    // "materials" match those in mesh.materials.
    if (!m.present) return nullptr;
    Json j = Json::object();
    j["name"] = NameToUtf8(m.name);
    j["id"] = m.id;
    // Both branches are spelled as Json because the conditional operator needs one common type. A
    // property that was not set shows as null and its key stays.
    j["ambient"] = m.hasAmbient ? Triple(m.ambient) : Json(nullptr);
    j["diffuse"] = m.hasDiffuse ? Triple(m.diffuse) : Json(nullptr);
    j["specular"] = m.hasSpecular ? Triple(m.specular) : Json(nullptr);
    j["shininess"] = m.hasShininess ? Json(m.shininess) : Json(nullptr);
    j["transparency"] = m.transparency;
    j["texture"] = m.texture.empty() ? Json(nullptr) : Json(NameToUtf8(m.texture));
    return j;
}

Json MeshJson(const MeshSnapshot& mesh, const MeshKind* kind, bool full) {
    Json j = Json::object();
    j["name"] = NameToUtf8(mesh.name);
    if (kind) j["kind"] = MeshKindName(*kind);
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
    case Warning::Kind::NoFaces: j["meshes"] = w.count; break;
    }
    return j;
}

// Null counts as a scalar, so a materials list holding only nulls stays on one line.
bool IsScalar(const Json& j) { return !j.is_object() && !j.is_array(); }

void Write(const Json& j, int depth, std::string& out);

// An object at depth written member by member, as Write lays one out.
class ObjectText {
public:
    ObjectText(int objectDepth, std::string& text) : depth(objectDepth), out(text) {}
    // The key of the next member; its value is to be written at depth + 1.
    void Key(const std::string& key) {
        out += (members++ ? ",\n" : "{\n") + std::string(static_cast<size_t>(depth + 1) * 2, ' ') + Json(key).dump() +
               ": ";
    }
    void Member(const std::string& key, const Json& value) {
        Key(key);
        Write(value, depth + 1, out);
    }
    void End() { out += members ? "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + "}" : "{}"; }

private:
    int depth;
    std::string& out;
    size_t members = 0;
};

// An array at depth of n values that are not all scalars, value(i) made
// as it is written, so that only one is held at a time.
template <typename Value>
void WriteEach(size_t n, int depth, std::string& out, Value value) {
    if (n == 0) {
        out += "[]";
        return;
    }
    const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
    out += "[\n";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ",\n";
        out += inner;
        Write(value(i), depth + 1, out);
    }
    out += "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + "]";
}

// Objects one key a line; arrays of scalars, and arrays of such arrays
// (vertices, faces), kept on one line per element so that the arrays of
// --full stay readable. Every value itself is written by the library.
void Write(const Json& j, int depth, std::string& out) {
    if (j.is_object()) {
        ObjectText object(depth, out);
        for (auto it = j.begin(); it != j.end(); ++it) object.Member(it.key(), it.value());
        object.End();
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
        WriteEach(j.size(), depth, out, [&](size_t i) -> const Json& { return j[i]; });
    } else {
        out += j.dump();
    }
}

}  // namespace

// One entry of "files" at depth 2, written mesh by mesh and warning by
// warning: a document of the whole file at once would take many times the
// memory of its scene.
std::string FormatFileJson(const FileResult& result, bool full) {
    const ImportOutcome& outcome = result.outcome;
    std::string out;
    ObjectText file(2, out);
    // Every byte of the file's name: a name that is not UTF-8 is shown with
    // U+FFFD for each byte outside valid UTF-8, and given byte by byte.
    file.Member("file", ValidUtf8OrReplaced(result.file));
    if (!IsValidUtf8(result.file)) file.Member("fileBytes", HexBytes(result.file));
    file.Member("status", StatusName(result));
    if (outcome.status != ImportOutcome::Status::Ok) file.Member("error", NameToUtf8(outcome.message));
    if (outcome.status == ImportOutcome::Status::Ok || outcome.status == ImportOutcome::Status::Failed) {
        file.Member("bytesRead", outcome.bytesRead);
        file.Member("fileSize", outcome.fileSize);
    }
    if (outcome.status == ImportOutcome::Status::Ok) {
        const std::vector<MeshSnapshot>& meshes = outcome.scene.meshes;
        const SceneFacts* facts = result.facts ? &*result.facts : nullptr;
        file.Key("meshes");
        WriteEach(meshes.size(), 3, out, [&](size_t i) {
            return MeshJson(meshes[i], facts && i < facts->kinds.size() ? &facts->kinds[i] : nullptr, full);
        });
        if (facts) {
            const std::vector<WalkedMaterial>& unused = facts->unusedMaterials;
            file.Key("unusedMaterials");
            WriteEach(unused.size(), 3, out, [&](size_t i) {
                return Json{{"name", unused[i].named ? Json(NameToUtf8(unused[i].name)) : Json(nullptr)},
                            {"offset", unused[i].offset}};
            });
        }
        size_t vertices = 0, faces = 0, uvs = 0;
        for (const MeshSnapshot& mesh : meshes) {
            vertices += mesh.vertices.size();
            faces += mesh.faces.size();
            uvs += mesh.mappingCoords.size();
        }
        Json totals{{"meshes", meshes.size()},
                    {"vertices", vertices},
                    {"faces", faces},
                    {"mappingCoords", uvs},
                    {"materials", outcome.scene.materialCount}};
        if (facts) {
            totals["lights"] = facts->lights;
            totals["cameras"] = facts->cameras;
            totals["objectsWithoutGeometry"] = facts->empties;
            totals["unusedMaterials"] = facts->unusedMaterials.size();
        }
        file.Member("totals", totals);
        if (result.warnings) {
            const std::vector<Warning>& warnings = *result.warnings;
            file.Key("warnings");
            WriteEach(warnings.size(), 3, out, [&](size_t i) { return WarningJson(warnings[i]); });
        }
    }
    file.End();
    return out;
}

// As Write lays out {"coordinates": CoordinateFrame, "files": [entries]}.
std::string FileJsonBefore(size_t index) {
    return index ? ",\n    " : "{\n  \"coordinates\": " + Json(CoordinateFrame).dump() + ",\n  \"files\": [\n    ";
}

std::string FileJsonEnd(size_t count) {
    return count ? "\n  ]\n}\n" : "{\n  \"coordinates\": " + Json(CoordinateFrame).dump() + ",\n  \"files\": []\n}\n";
}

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
