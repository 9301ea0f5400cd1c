/*
 * Copies an imported scene into plain structs and runs the import around that copy, for a file or
 * for bytes in memory. Each entry point builds a stream and hands it to ImportThrough, which
 * creates the importer, imports, and calls ReadScene before the release, because materials die
 * with the importer. The entry point then adds the file size and, after a failed import, the
 * message that quotes it. The MeshSnapshot methods work on the copy alone and need no live
 * importer.
 */
#include "host/kit/scene_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>

#include "host/kit/file_stream.h"
#include "host/kit/recording_host.h"

namespace {

// Leaves id at -1: ids run across all meshes, so ReadScene assigns them. A null entry comes back
// as the default snapshot with present false.
MaterialSnapshot ReadMaterial(HostMesh* mesh, uint32_t index, const std::vector<std::string>& textureNames) {
    MaterialSnapshot m;
    HostMaterial* material = mesh->GetMaterial(index);
    if (!material) return m;
    m.present = true;
    m.name = material->GetName();
    // The flags are kept because the zeros in the arrays could also be a real black.
    m.hasAmbient = material->GetAmbient(m.ambient);
    m.hasDiffuse = material->GetDiffuse(m.diffuse);
    m.hasSpecular = material->GetSpecular(m.specular);
    m.hasShininess = material->GetShininess(&m.shininess);
    m.transparency = material->GetTransparency();
    m.textureHandle = mesh->GetMaterialTexture(index);
    // Handles start at 1, so handle 3 takes textureNames[2]. Handle 0 or one past the list leaves
    // the name empty, while textureHandle keeps the number.
    if (m.textureHandle > 0 && static_cast<size_t>(m.textureHandle) <= textureNames.size())
        m.texture = textureNames[static_cast<size_t>(m.textureHandle) - 1];
    return m;
}

}  // namespace

// Falls back to entry 0 when face f has no index or one outside the list; -1 comes only from an
// empty list. With three materials and faceMaterials {2, 7}, face 0 gives 2, faces 1 and 5 give 0.
int32_t MeshSnapshot::MaterialOfFace(size_t f) const {
    if (materials.empty()) return -1;
    if (f < faceMaterials.size()) {
        int32_t index = faceMaterials[f];
        if (index >= 0 && static_cast<size_t>(index) < materials.size()) return index;
    }
    return 0;
}

// The pointer leads into materials, so it ends with any change to that vector. The entry may be
// one with present false.
const MaterialSnapshot* MeshSnapshot::MaterialAt(size_t f) const {
    const int32_t k = MaterialOfFace(f);
    return k < 0 ? nullptr : &materials[static_cast<size_t>(k)];
}

// Two materials with faceMaterials {1, 1, 0} over three faces give {1, 2}. Without materials the
// result is empty.
std::vector<size_t> MeshSnapshot::FacesPerMaterial() const {
    std::vector<size_t> faceCounts(materials.size(), 0);
    for (size_t f = 0; f < faces.size(); ++f) {
        const int32_t k = MaterialOfFace(f);
        if (k >= 0) ++faceCounts[static_cast<size_t>(k)];
    }
    return faceCounts;
}

// f must be below faces.size(); it is not checked here.
bool MeshSnapshot::FaceIsValid(size_t f) const {
    const Face& face = faces[f];
    // A signed count keeps the comparison signed; against size_t a corner of -1 would turn into a
    // huge number.
    const auto count = static_cast<int64_t>(vertices.size());
    return face.first >= 0 && face.first < count && face.second >= 0 && face.second < count && face.third >= 0 &&
           face.third < count;
}

SceneSnapshot ReadScene(HostScene* scene, const std::vector<std::string>& textureNames) {
    SceneSnapshot out;
    std::map<HostMaterial*, int> ids;
    const int32_t meshCount = scene->GetMeshCount();
    for (int32_t i = 0; i < meshCount; ++i) {
        HostMesh* mesh = scene->GetMesh(i);
        MeshSnapshot m;
        if (!mesh) {
            // An empty snapshot holds the place, so that meshes[i] stays the scene's mesh i.
            out.meshes.push_back(std::move(m));
            continue;
        }
        m.name = mesh->GetName();
        mesh->GetBounds(m.bounds);

        const int32_t vertexCount = mesh->GetVertexCount();
        const Vertex* vertices = mesh->GetVertices();
        if (vertexCount > 0 && vertices) m.vertices.assign(vertices, vertices + vertexCount);

        const int32_t faceCount = mesh->GetFaceCount();
        if (faceCount > 0) {
            // CopyFaces fills a buffer without being told its length, so the room must be there
            // first.
            m.faces.resize(static_cast<size_t>(faceCount));
            mesh->CopyFaces(m.faces.data());
        }

        const int32_t uvCount = mesh->GetMappingCoordCount();
        const MappingCoord* uvs = mesh->GetMappingCoords();
        if (uvCount > 0 && uvs) m.mappingCoords.assign(uvs, uvs + uvCount);

        // The interface has no count for these two arrays: smoothing groups
        // come one per face, and face materials one per face only when the
        // mesh lists more than one material.
        m.hasSmoothingGroups = mesh->HasSmoothingGroups();
        const uint32_t* groups = mesh->GetSmoothingGroups();
        if (m.hasSmoothingGroups && groups && faceCount > 0) m.smoothingGroups.assign(groups, groups + faceCount);

        const int32_t materialCount = mesh->GetMaterialCount();
        for (int32_t k = 0; k < materialCount; ++k) {
            MaterialSnapshot material = ReadMaterial(mesh, static_cast<uint32_t>(k), textureNames);
            if (material.present) {
                HostMaterial* key = mesh->GetMaterial(static_cast<uint32_t>(k));
                // The size is taken before the insertion, so a new object gets the next id and a
                // known one keeps its own: objects A, B, A get 0, 1, 0, and materialCount ends at
                // 2.
                auto [it, added] = ids.emplace(key, static_cast<int>(ids.size()));
                material.id = it->second;
            }
            m.materials.push_back(std::move(material));
        }
        const int32_t* faceMaterials = mesh->GetFaceMaterialIndices();
        if (materialCount > 1 && faceMaterials && faceCount > 0)
            m.faceMaterials.assign(faceMaterials, faceMaterials + faceCount);

        out.meshes.push_back(std::move(m));
    }
    out.materialCount = static_cast<int>(ids.size());
    return out;
}

namespace {

// A forward-only stream over bytes in memory that counts what it hands out.
class BytesStream : public ByteStream {
public:
    // Only a reference is kept: the bytes must outlive the stream.
    explicit BytesStream(const std::vector<uint8_t>& bytes) : data(bytes) {}
    // The counts are constant because the stream lives on its creator's stack and is never deleted
    // through Release.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* QueryInterface(const Guid*) override { return nullptr; }
    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        // Clamps to what is left: ten bytes read eight at a time give 8, 2, then 0 at the end.
        const size_t n = std::min(data.size() - position, static_cast<size_t>(count));
        if (n) std::memcpy(buffer, data.data() + position, n);
        position += n;
        return static_cast<int32_t>(n);
    }
    int64_t Delivered() const { return static_cast<int64_t>(position); }

private:
    const std::vector<uint8_t>& data;
    size_t position = 0;
};

// Runs one import through stream, reads the scene while the importer lives,
// and fills in everything but the file size and the failure message.
void ImportThrough(ImporterFactory* factory, ByteStream& stream, ImportOutcome& outcome, std::string& exceptionText,
                   int64_t (*delivered)(ByteStream&)) {
    HostImporter* importer = factory->CreateImporter();
    if (!importer) {
        outcome.status = ImportOutcome::Status::ModuleError;
        outcome.message = "the module made no importer";
        return;
    }
    importer->AddRef();

    // The host's texture service: one handle per distinct file name, 1, 2,
    // 3 ..., and 0 for an empty name.
    RecordingHost textures({.handles = RecordingHost::Handles::PerName, .firstHandle = 1});
    HostScene* scene = nullptr;
    try {
        scene = importer->Import(&textures, &stream);
    } catch (const std::exception& e) {
        exceptionText = e.what();
    } catch (...) {
        exceptionText = "unknown exception";
    }
    // Taken after an exception too, since the failure message quotes it.
    outcome.bytesRead = delivered(stream);

    // Everything is read while the importer lives: its materials die with it.
    // A copy that runs out of memory releases the importer all the same.
    if (scene && exceptionText.empty()) {
        try {
            outcome.scene = ReadScene(scene, textures.distinct);
        } catch (...) {
            importer->Release();
            throw;
        }
        // Without a scene, or after an exception, the status stays at its default Failed and the
        // entry point writes the message.
        outcome.status = ImportOutcome::Status::Ok;
    }
    importer->Release();
}

// Needs bytesRead and fileSize filled in first, as the text ends like "at byte 120 of 4096".
void DescribeFailure(ImportOutcome& outcome, const std::string& exceptionText) {
    outcome.status = ImportOutcome::Status::Failed;
    outcome.message = "import failed: ";
    if (!exceptionText.empty()) outcome.message += "the module let an exception through (" + exceptionText + "); ";
    outcome.message += "the module stopped reading at byte " + std::to_string(outcome.bytesRead) + " of " +
                       std::to_string(outcome.fileSize);
}

}  // namespace

ImportOutcome ImportBytes(ImporterFactory* factory, const std::vector<uint8_t>& bytes) {
    ImportOutcome outcome;
    BytesStream stream(bytes);
    std::string exceptionText;
    ImportThrough(factory, stream, outcome, exceptionText,
                  [](ByteStream& s) { return static_cast<BytesStream&>(s).Delivered(); });
    // ModuleError already has its message, which DescribeFailure would replace.
    if (outcome.status == ImportOutcome::Status::ModuleError) return outcome;
    outcome.fileSize = static_cast<int64_t>(bytes.size());
    if (outcome.status != ImportOutcome::Status::Ok) DescribeFailure(outcome, exceptionText);
    return outcome;
}

ImportOutcome ImportFile(ImporterFactory* factory, const std::string& path) {
    ImportOutcome outcome;
    FileStream stream(path);
    if (!stream.IsOpen()) {
        outcome.status = ImportOutcome::Status::Unreadable;
        outcome.message = std::string("cannot open: ") + std::strerror(errno);
        return outcome;
    }

    std::string exceptionText;
    ImportThrough(factory, stream, outcome, exceptionText,
                  [](ByteStream& s) { return static_cast<FileStream&>(s).Delivered(); });
    if (outcome.status == ImportOutcome::Status::ModuleError) return outcome;

    // Counting the rest works for standard input too: 300 bytes taken and 700 drained make 1000.
    // It must follow the import, which reads the same stream.
    outcome.fileSize = outcome.bytesRead + stream.Drain();
    // A read error outranks the import's result, even Ok, since the module may have seen a
    // shortened file.
    if (stream.HadError()) {
        outcome.status = ImportOutcome::Status::Unreadable;
        outcome.message = std::string("read error: ") + std::strerror(errno);
        return outcome;
    }
    if (outcome.status != ImportOutcome::Status::Ok) DescribeFailure(outcome, exceptionText);
    return outcome;
}
