// A test host built the way the real host is: for Microsoft's C++ ABI on
// 32-bit Windows (thiscall, Microsoft's vtables and record returns, SEH-based
// exceptions), with no C++ library, loading the plug-in from a folder of its
// own with LoadLibraryA. Run under Wine.
//
//   msvc_host dump [--fpu MODE] PLUGIN LIST   the canonical JSON of every file
//                                             named in LIST, one path a line
//   msvc_host slots PLUGIN LIST               every slot of every interface, on
//                                             every file named in LIST
//   msvc_host throws PLUGIN FILE              host exceptions at every Read and
//                                             every LoadTexture
//   msvc_host memory PLUGIN                   the process's memory after the
//                                             host has released what it made
//
// MODE: near, chop, up, down (rounding), or p24, p53 (x87 precision), set
// with _controlfp before each import and put back after it.
#include <float.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include "platform/host/interfaces.h"
#include "tests/windows/msvc/host_runtime.h"
#include "tests/windows/msvc_host/canonical_dump.h"

namespace {

using hostrt::Buffer;

void* AllocateFor(void*, size_t bytes) { return hostrt::Allocate(bytes); }
void FreeFor(void*, void* block) { hostrt::Free(block); }
const canonical::Allocator HostMemory{AllocateFor, FreeFor, nullptr};

bool AppendTo(void* context, const char* bytes, size_t count) {
    static_cast<Buffer*>(context)->Append(bytes, count);
    return true;
}

// The canonical dump of a run, collected in memory.
class DumpText {
public:
    DumpText() : sink(AppendTo, &text) { canonical::BeginDocument(sink); }
    void End() {
        canonical::EndDocument(sink, files > 0);
        sink.Flush();
    }
    canonical::Sink sink;
    Buffer text;
    int files = 0;
};

// What the host throws from its own services: a type of its own with a
// payload, caught by type once it has passed through the plug-in.
struct HostFailure {
    uint32_t magic;
    int64_t call;
    char what[8];
};
constexpr uint32_t FailureMagic = 0x5EEDF00Du;

// The file's bytes, read forward only; throws HostFailure at chosen reads.
class Stream final : public ByteStream {
public:
    Stream(const Buffer& file) : data(reinterpret_cast<const uint8_t*>(file.Data())), size(file.Size()) {}
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    void* QueryInterface(const Guid*) override { return nullptr; }
    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        if (throwAt != 0 && (reads == throwAt || (keepThrowing && reads > throwAt))) {
            if (reads == throwAt) {
                positionAtThrow = position;
                countAtThrow = count;
            }
            throw HostFailure{FailureMagic, reads, "read"};
        }
        if (count <= 0) return 0;
        size_t n = size - position < static_cast<size_t>(count) ? size - position : static_cast<size_t>(count);
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < n; ++i) out[i] = data[position + i];
        position += n;
        return static_cast<int32_t>(n);
    }

    const uint8_t* data;
    size_t size;
    size_t position = 0;
    size_t positionAtThrow = 0;
    int32_t countAtThrow = 0;
    int64_t reads = 0;
    int64_t throwAt = 0;  // 1-based; 0: never
    bool keepThrowing = false;
    int32_t refs = 0;
};

// The host's texture service: the canonical dump's table of names, and a
// HostFailure at a chosen call.
class Textures final : public ImportHost {
public:
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    void* QueryInterface(const Guid*) override { return nullptr; }
    int32_t GetHostVersion() override { return 1; }
    int32_t LoadTexture(const char* name) override {
        ++calls;
        if (throwAt != 0 && calls == throwAt) throw HostFailure{FailureMagic, calls, "texture"};
        return table.Handle(name);
    }

    canonical::TextureTable table{HostMemory};
    int64_t calls = 0;
    int64_t throwAt = 0;
    int32_t refs = 0;
};

struct FpuMode {
    const char* name;
    unsigned value, mask;
};
const FpuMode FpuModes[] = {
    {"near", _RC_NEAR, _MCW_RC}, {"chop", _RC_CHOP, _MCW_RC}, {"up", _RC_UP, _MCW_RC},
    {"down", _RC_DOWN, _MCW_RC}, {"p24", _PC_24, _MCW_PC},    {"p53", _PC_53, _MCW_PC},
};

// Sets the caller's floating-point state for one import, as a host that
// changed it would call, and puts the previous one back afterwards.
class FpuScope {
public:
    explicit FpuScope(const FpuMode* mode) : saved(_controlfp(0, 0)), active(mode != nullptr) {
        if (active) _controlfp(mode->value, mode->mask);
    }
    ~FpuScope() {
        if (active) _controlfp(saved, _MCW_RC | _MCW_PC);
    }

private:
    unsigned saved;
    bool active;
};

ImporterFactory* LoadPlugin(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        Buffer text;
        text.Append("msvc_host: cannot load ");
        text.Append(path);
        text.Append(": error ");
        text.AppendInt(static_cast<int64_t>(GetLastError()));
        text.Append("\n");
        text.Append("", 1);
        hostrt::WriteStderr(text.Data());
        hostrt::Exit(2);
    }
    auto* version = reinterpret_cast<const int32_t*>(GetProcAddress(module, SourceRuvVersionName));
    auto* factory = reinterpret_cast<ImporterFactory* const*>(GetProcAddress(module, StaticRuvFactoryName));
    if (!version || *version != ExpectedRuvVersion || !factory || !*factory) {
        hostrt::WriteStderr("msvc_host: the plug-in's exports are not what a host expects\n");
        hostrt::Exit(2);
    }
    return *factory;
}

// Imports one file on importer and writes its canonical dump.
void ImportAndDump(HostImporter* importer, const char* label, const Buffer& file, const FpuMode* mode, DumpText& out) {
    Stream stream(file);
    Textures textures;
    HostScene* scene;
    {
        FpuScope fpu(mode);
        scene = importer->Import(&textures, &stream);
    }
    canonical::FileOutcome outcome;
    outcome.status = scene ? canonical::Status::Ok : canonical::Status::Failed;
    outcome.bytesRead = static_cast<int64_t>(stream.position);
    outcome.fileSize = static_cast<int64_t>(file.Size());
    canonical::DumpFile(out.sink, HostMemory, label, outcome, scene, textures.table, out.files == 0, true);
    ++out.files;
}

// Calls act(path, bytes) for every file named in list, one path a line;
// false when the list or a file cannot be read.
template <class Act>
bool ForEachListedFile(const char* list, Act&& act) {
    Buffer names;
    if (!hostrt::ReadFile(list, names)) {
        hostrt::WriteStderr("msvc_host: cannot read the list of files\n");
        return false;
    }
    names.Append("\n", 1);
    Buffer path;
    Buffer file;
    const char* p = names.Data();
    const char* end = p + names.Size();
    while (p < end) {
        const char* line = p;
        while (p < end && *p != '\n' && *p != '\r') ++p;
        path.Clear();
        path.Append(line, static_cast<size_t>(p - line));
        path.Append("", 1);
        while (p < end && (*p == '\n' || *p == '\r')) ++p;
        if (path.Size() == 1) continue;
        if (!hostrt::ReadFile(path.Data(), file)) {
            hostrt::WriteStderr("msvc_host: cannot read a listed file\n");
            return false;
        }
        act(path.Data(), file);
    }
    return true;
}

int Dump(ImporterFactory* factory, const char* list, const FpuMode* mode) {
    DumpText out;
    bool ok = ForEachListedFile(list, [&](const char* path, const Buffer& file) {
        HostImporter* importer = factory->CreateImporter();
        importer->AddRef();
        ImportAndDump(importer, path, file, mode, out);
        importer->Release();
    });
    if (!ok) return 2;
    out.End();
    hostrt::WriteStdout(out.text.Data(), out.text.Size());
    return 0;
}

// ---- slots -----------------------------------------------------------------

class Checks {
public:
    void Expect(bool ok, const char* what) {
        if (ok) {
            ++passed;
            return;
        }
        ++failed;
        hostrt::WriteStdout("FAILED: ");
        hostrt::WriteStdout(what);
        hostrt::WriteStdout("\n");
    }
    int Finish(const char* label) {
        Buffer line;
        line.Append(label);
        line.Append(": ");
        line.AppendInt(passed);
        line.Append(" passed, ");
        line.AppendInt(failed);
        line.Append(" failed\n");
        hostrt::WriteStdout(line.Data(), line.Size());
        return failed == 0 ? 0 : 1;
    }

private:
    int passed = 0;
    int failed = 0;
};

uint32_t Bits(float f) { return __builtin_bit_cast(uint32_t, f); }

struct Seen {
    int scenes = 0;
    int meshes = 0;
    int materials = 0;
    int mappedMeshes = 0;
};

void SceneSlots(Checks& check, ImporterFactory* factory, const Buffer& file, Seen& seen);

int Slots(ImporterFactory* factory, const char* list) {
    Checks check;

    // The factory.
    check.Expect(factory->AddRef() == 2 && factory->Release() == 1, "factory AddRef 2, Release 1");
    check.Expect(factory->QueryInterface(&IID_ImporterFactory) == factory, "factory QueryInterface: itself");
    check.Expect(factory->QueryInterface(&IID_ImporterInfo) == nullptr, "factory QueryInterface: ImporterInfo null");
    check.Expect(factory->GetReserved() == nullptr, "factory slot 4: null");

    Seen seen;
    if (!ForEachListedFile(list, [&](const char*, const Buffer& file) { SceneSlots(check, factory, file, seen); }))
        return 2;
    check.Expect(seen.scenes > 0 && seen.meshes > 0 && seen.materials > 0 && seen.mappedMeshes > 0,
                 "the files give scenes, meshes, materials and mapping coordinates");
    return check.Finish("slots");
}

// Every slot of the importer, its ImporterInfo, and of the scene, meshes and
// materials that file gives.
void SceneSlots(Checks& check, ImporterFactory* factory, const Buffer& file, Seen& seen) {
    // The importer and its ImporterInfo.
    HostImporter* importer = factory->CreateImporter();
    check.Expect(importer != nullptr, "CreateImporter");
    if (!importer) return;
    check.Expect(importer->AddRef() == 1 && importer->AddRef() == 2 && importer->Release() == 1, "importer counts");
    check.Expect(importer->QueryInterface(&IID_ImporterFactory) == nullptr, "importer QueryInterface: factory null");
    auto* info = static_cast<ImporterInfo*>(importer->QueryInterface(&IID_ImporterInfo));
    check.Expect(info != nullptr, "importer QueryInterface: ImporterInfo");
    if (info) {
        check.Expect(info->GetInterfaceVersion() == 3, "ImporterInfo slot 0: 3");
        check.Expect(info->GetMaxVertices() == 1024 && info->GetMaxFaces() == 1024 && info->GetMaxMaterials() == 1024,
                     "ImporterInfo slots 1-3: 1024");
        check.Expect(info->SupportsMappingCoords(), "ImporterInfo slot 4: true");
    }

    Stream stream(file);
    Textures textures;
    HostScene* scene = importer->Import(&textures, &stream);
    check.Expect(stream.refs == 0 && textures.refs == 0, "Import leaves the stream's and host's counts alone");
    if (!scene) {  // a file the importer turns down: nothing more to read
        check.Expect(importer->Release() == 0, "importer released");
        return;
    }
    ++seen.scenes;

    // The scene.
    check.Expect(scene->AddRef() == 2 && scene->Release() == 1, "scene counts");
    check.Expect(scene->QueryInterface(&IID_ImporterInfo) == nullptr, "scene QueryInterface: null");
    const int32_t meshes = scene->GetMeshCount();
    seen.meshes += meshes;
    check.Expect(scene->GetMesh(meshes) == nullptr && scene->GetMesh(-1) == nullptr, "GetMesh out of range: null");

    for (int32_t i = 0; i < meshes; ++i) {
        HostMesh* mesh = scene->GetMesh(i);
        check.Expect(mesh != nullptr, "GetMesh");
        if (!mesh) continue;
        check.Expect(mesh->AddRef() == 2 && mesh->Release() == 1, "mesh slots 0, 1");
        check.Expect(mesh->QueryInterface(&IID_ImporterInfo) == nullptr, "mesh slot 2: null");
        const char* name = mesh->GetName();
        check.Expect(name != nullptr, "mesh slot 3: a name");

        // Slot 21: a 32-byte record by value. The result lands in the
        // caller's buffer, and the mesh is whole afterwards.
        MappingTransform t;
        for (float& v : t.values) v = -7.0f;
        t = mesh->GetMappingTransform();
        const float expected[8] = {0, 0, 0, 1, 0, 0, 1, 0};
        bool same = true;
        for (int k = 0; k < 8; ++k) same = same && Bits(t.values[k]) == Bits(expected[k]);
        check.Expect(same, "mesh slot 21: 0,0,0,1,0,0,1,0");
        check.Expect(mesh->GetName() == name && mesh->IsTriangleMesh(), "mesh still whole after slot 21");

        float bounds[6];
        mesh->GetBounds(bounds);  // slot 4: compared with Linux in the dump
        const int32_t vertices = mesh->GetVertexCount();
        check.Expect(vertices == 0 || mesh->GetVertices() != nullptr, "mesh slots 5, 6");
        const int32_t faces = mesh->GetFaceCount();
        check.Expect(faces >= 0, "mesh slot 7");
        if (faces > 0) {
            auto* copy = static_cast<Face*>(hostrt::Allocate(sizeof(Face) * static_cast<size_t>(faces)));
            mesh->CopyFaces(copy);  // slot 8
            bool inside = true;
            for (int32_t f = 0; f < faces; ++f)
                inside = inside && copy[f].first >= 0 && copy[f].first < vertices && copy[f].third < vertices;
            check.Expect(inside, "mesh slot 8: faces name vertices of the mesh");
            hostrt::Free(copy);
        }
        check.Expect((mesh->GetMappingCoordCount() == 0) == (mesh->GetMappingCoords() == nullptr), "mesh slots 9, 10");
        if (mesh->GetMappingCoordCount() > 0) ++seen.mappedMeshes;
        check.Expect(mesh->GetVertexNormals() == nullptr, "mesh slot 11: null");
        check.Expect(mesh->IsTriangleMesh(), "mesh slot 12: true");
        check.Expect(!mesh->HasVertexColours(), "mesh slot 13: false");
        check.Expect(mesh->GetVertexColours() == nullptr, "mesh slot 14: null");
        check.Expect(mesh->GetFaceNormals() == nullptr, "mesh slot 15: null");
        check.Expect(mesh->GetEdgeFlags() == nullptr, "mesh slot 16: null");
        check.Expect(!mesh->HasSmoothingGroups() || mesh->GetSmoothingGroups() != nullptr, "mesh slots 17, 18");
        check.Expect(!mesh->HasAutoSmoothAngle(), "mesh slot 19: false");
        check.Expect(Bits(mesh->GetAutoSmoothAngle()) == 0, "mesh slot 20: 0.0");
        check.Expect(!mesh->HasSecondMapping(), "mesh slot 22: false");
        check.Expect(mesh->GetSecondMappingCoords() == nullptr, "mesh slot 23: null");
        check.Expect(!mesh->HasPivot(), "mesh slot 24: false");
        check.Expect(mesh->GetPivot() == nullptr, "mesh slot 25: null");
        const int32_t materials = mesh->GetMaterialCount();
        check.Expect(materials < 2 || mesh->GetFaceMaterialIndices() != nullptr, "mesh slots 26, 27");
        for (int32_t k = 0; k < materials; ++k) {
            HostMaterial* material = mesh->GetMaterial(static_cast<uint32_t>(k));
            const char* materialName = mesh->GetMaterialName(static_cast<uint32_t>(k));
            mesh->GetMaterialTexture(static_cast<uint32_t>(k));  // slot 28: in the dump
            if (!material) {
                check.Expect(materialName == nullptr, "mesh slot 30: null for a missing material");
                continue;
            }
            ++seen.materials;
            check.Expect(materialName != nullptr && hostrt::SameText(materialName, material->GetName()),
                         "mesh slot 30 and material slot 0 agree");
            float rgb[3] = {-1, -1, -1};
            bool has = material->GetDiffuse(rgb);
            check.Expect(has || Bits(rgb[0]) == Bits(-1.0f), "material slot 1 leaves rgb alone when absent");
            material->GetSpecular(rgb);
            check.Expect(!material->GetReflection(0), "material slot 3: false");
            material->GetAmbient(rgb);
            int32_t shininess = 0;
            material->GetShininess(&shininess);
            float transparency = material->GetTransparency();
            check.Expect(transparency >= 0.0f || transparency < 0.0f, "material slot 6: a number");
        }
        check.Expect(mesh->GetMaterial(static_cast<uint32_t>(materials)) == nullptr &&
                         mesh->GetMaterialName(0xFFFFFFFFu) == nullptr && mesh->GetMaterialTexture(0xFFFFFFFFu) == 0,
                     "mesh slots 28-30 out of range");
        check.Expect(mesh->GetUserData() == nullptr, "mesh slot 31: null");
    }
    check.Expect(importer->Release() == 0, "importer released");
}

// ---- host exceptions ---------------------------------------------------------

// The canonical dump of file imported whole on importer.
void WholeDump(HostImporter* importer, const Buffer& file, Buffer& out) {
    DumpText dump;
    ImportAndDump(importer, "file", file, nullptr, dump);
    dump.End();
    out.Clear();
    out.Append(dump.text.Data(), dump.text.Size());
}

// Where the stream stands once every open chunk is finished after a failure
// at read `at`: the first two reads are the main chunk's header, before
// which nothing is open; after them the main chunk ends the file.
size_t PositionAfterFailureAt(int64_t at, size_t fileSize) {
    if (at == 1) return 0;
    if (at == 2) return 2;
    return fileSize;
}

int Throws(ImporterFactory* factory, const char* path) {
    Checks check;
    Buffer file;
    if (!hostrt::ReadFile(path, file)) return 2;
    Buffer reference;
    int64_t totalReads;
    int64_t totalTextures;
    {
        HostImporter* importer = factory->CreateImporter();
        importer->AddRef();
        WholeDump(importer, file, reference);
        Stream stream(file);
        Textures textures;
        importer->Import(&textures, &stream);
        totalReads = stream.reads;
        totalTextures = textures.calls;
        importer->Release();
    }
    check.Expect(totalReads > 10 && totalTextures > 0, "the fixture reads chunks and textures");

    int64_t throwsWhileUnwinding = 0;
    // One import that fails as chosen, then the same importer imports the
    // file whole; nothing is left allocated once the importer is released.
    auto trial = [&](int64_t readAt, bool keepThrowing, int64_t textureAt) {
        const int64_t before = hostrt::LiveHeapBlocks();
        HostImporter* importer = factory->CreateImporter();
        importer->AddRef();
        Stream stream(file);
        stream.throwAt = readAt;
        stream.keepThrowing = keepThrowing;
        Textures textures;
        textures.throwAt = textureAt;
        bool caught = false;
        int64_t payload = -1;
        try {
            importer->Import(&textures, &stream);
        } catch (HostFailure& failure) {
            caught = failure.magic == FailureMagic;
            payload = failure.call;
        }
        const int64_t expectedCall = readAt ? readAt : textureAt;
        check.Expect(caught && payload == expectedCall, "the host's exception arrives by type, payload intact");
        if (!keepThrowing) {
            // When the failed Read was itself a chunk's skip, the bytes it
            // was asked for stay unread: the chunks around it skip only
            // their own rest.
            size_t expected = textureAt ? file.Size() : PositionAfterFailureAt(readAt, file.Size());
            check.Expect(stream.position == expected ||
                             (readAt > 2 && stream.position + static_cast<size_t>(stream.countAtThrow) == expected),
                         "every open chunk finished");
        } else {
            // Open chunks with something left still tried their skips; what
            // those raised went nowhere, and nothing more was read.
            check.Expect(stream.position == stream.positionAtThrow, "nothing read after the first failure");
            if (stream.reads > readAt) ++throwsWhileUnwinding;
        }
        Buffer again;
        WholeDump(importer, file, again);
        check.Expect(again.Equals(reference), "the same importer then imports the file whole");
        importer->Release();
        check.Expect(hostrt::LiveHeapBlocks() == before, "nothing leaks");
    };
    for (int64_t at = 1; at <= totalReads; ++at) trial(at, false, 0);
    for (int64_t at = 1; at <= totalReads; ++at) trial(at, true, 0);
    check.Expect(throwsWhileUnwinding > totalReads / 2, "most failures met more of them while unwinding");
    for (int64_t at = 1; at <= totalTextures; ++at) trial(0, false, at);
    return check.Finish("throws");
}

// A model whose arrays are large blocks: objects of n vertices and n faces,
// then a long unknown chunk that the import skips.
void LargeModel(Buffer& out, int objects, int n) {
    auto put16 = [&](uint32_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        out.Append(b, 2);
    };
    auto put32 = [&](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        out.Append(b, 4);
    };
    auto header = [&](uint16_t id, uint32_t length) {
        put16(id);
        put32(length);
    };
    const uint32_t vertices = 6 + 2 + 12u * static_cast<uint32_t>(n);
    const uint32_t faces = 6 + 2 + 8u * static_cast<uint32_t>(n);
    const uint32_t mesh = 6 + vertices + faces;
    const uint32_t object = 6 + 3 + mesh;  // a name of two letters and its end
    const uint32_t skipped = 3u << 20;
    const uint32_t editor = 6 + object * static_cast<uint32_t>(objects);
    header(0x4D4D, 6 + editor + 6 + skipped);
    header(0x3D3D, editor);
    for (int o = 0; o < objects; ++o) {
        header(0x4000, object);
        const char name[3] = {'p', char('a' + o % 26), 0};
        out.Append(name, 3);
        header(0x4100, mesh);
        header(0x4110, vertices);
        put16(static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            const float xyz[3] = {float(i), float(o), float(i % 7)};
            out.Append(xyz, 12);
        }
        header(0x4120, faces);
        put16(static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            put16(static_cast<uint32_t>(i));
            put16(static_cast<uint32_t>((i + 1) % n));
            put16(static_cast<uint32_t>((i + 2) % n));
            put16(0);
        }
    }
    header(0xB000, 6 + skipped);
    Buffer zeros;
    zeros.Reserve(skipped);
    for (uint32_t i = 0; i < skipped; i += 4096) {
        static const uint8_t page[4096] = {};
        zeros.Append(page, 4096);
    }
    out.Append(zeros.Data(), zeros.Size());
}

struct MemoryNow {
    int64_t privateBytes;
    int64_t workingSet;
};

// The private commit as the address space shows it (Wine reports no
// PrivateUsage): every committed region of private or mapped memory that is
// not an image, and the working set.
MemoryNow ProcessMemory() {
    int64_t committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type != MEM_IMAGE)
            committed += static_cast<int64_t>(region.RegionSize);
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return {-1, -1};
    return {committed, static_cast<int64_t>(counters.WorkingSetSize)};
}

void AppendMemory(Buffer& line, const char* label, MemoryNow now, MemoryNow base) {
    line.Append(label);
    line.Append(": committed +");
    line.AppendInt((now.privateBytes - base.privateBytes) / 1024);
    line.Append(" KiB, working set +");
    line.AppendInt((now.workingSet - base.workingSet) / 1024);
    line.Append(" KiB\n");
}

// What the process holds after the host has released every importer and
// scene, against what it held with the module loaded: the memory the module
// keeps for its next import goes with the last of them.
int Memory(ImporterFactory* factory) {
    Checks check;
    Buffer file;
    LargeModel(file, 8, 60000);  // about 8 x 1.2 MB of arrays, and a 3 MB skip
    Buffer report;
    const MemoryNow loaded = ProcessMemory();
    check.Expect(loaded.privateBytes >= 0, "the process's memory counters");
    auto importOn = [&](HostImporter* importer) {
        Stream stream(file);
        HostScene* scene = importer->Import(nullptr, &stream);
        check.Expect(scene != nullptr && scene->GetMeshCount() == 8, "the model imports");
        return scene;
    };
    // What the process holds while the host holds something the module
    // made, and once it lets go of that too.
    auto heldThenGone = [&](const char* held, const char* gone, auto letGo) {
        const MemoryNow holding = ProcessMemory();
        AppendMemory(report, held, holding, loaded);
        check.Expect(holding.privateBytes - loaded.privateBytes > (8 << 20), held);
        letGo();
        const MemoryNow after = ProcessMemory();
        AppendMemory(report, gone, after, loaded);
        check.Expect(after.privateBytes - loaded.privateBytes <= (1 << 20), gone);
        check.Expect(after.workingSet - loaded.workingSet <= (1 << 20), gone);
    };
    // File after file on one importer: the module keeps what each scene
    // freed for the next, so it holds at least the scene's arrays.
    HostImporter* importer = factory->CreateImporter();
    importer->AddRef();
    for (int i = 0; i < 3; ++i) importOn(importer);
    heldThenGone("three imports, importer alive", "importer released", [&] { importer->Release(); });

    // A scene the host holds outlives its importer, and the kept memory with
    // it, until the scene goes.
    importer = factory->CreateImporter();
    importer->AddRef();
    HostScene* scene = importOn(importer);
    scene->AddRef();
    importer->Release();
    heldThenGone("scene held, importer released", "scene released", [&] { scene->Release(); });

    // A mesh the host holds outlives its scene and importer, and the kept
    // memory and the module's heap with it.
    importer = factory->CreateImporter();
    importer->AddRef();
    HostMesh* mesh = importOn(importer)->GetMesh(7);
    mesh->AddRef();
    importer->Release();
    check.Expect(mesh->GetVertexCount() == 60000 && mesh->GetVertices() != nullptr, "the mesh lives on");
    const Vertex* last = mesh->GetVertices() + 59999;
    check.Expect(last->x == 59999.0f && last->y == static_cast<float>(59999 % 7) && last->z == -7.0f,
                 "its vertices are whole");
    heldThenGone("mesh held, importer released", "mesh released", [&] { mesh->Release(); });
    hostrt::WriteStdout(report.Data(), report.Size());
    return check.Finish("memory");
}

const FpuMode* FindMode(const char* name) {
    for (const FpuMode& mode : FpuModes)
        if (hostrt::SameText(mode.name, name)) return &mode;
    return nullptr;
}

int Run() {
    char* argv[16];
    int argc = hostrt::Arguments(argv, 16);
    if (argc >= 4 && hostrt::SameText(argv[1], "dump")) {
        const FpuMode* mode = nullptr;
        int next = 2;
        if (argc >= 6 && hostrt::SameText(argv[2], "--fpu")) {
            mode = FindMode(argv[3]);
            if (!mode) return 2;
            next = 4;
        }
        return Dump(LoadPlugin(argv[next]), argv[next + 1], mode);
    }
    if (argc == 4 && hostrt::SameText(argv[1], "slots")) return Slots(LoadPlugin(argv[2]), argv[3]);

    if (argc == 4 && hostrt::SameText(argv[1], "throws")) return Throws(LoadPlugin(argv[2]), argv[3]);
    if (argc == 3 && hostrt::SameText(argv[1], "memory")) return Memory(LoadPlugin(argv[2]));
    hostrt::WriteStderr(
        "usage: msvc_host dump [--fpu MODE] PLUGIN LIST | slots PLUGIN LIST | throws PLUGIN FILE | memory PLUGIN\n");
    return 2;
}

}  // namespace

extern "C" void mainCRTStartup() { hostrt::Exit(Run()); }
