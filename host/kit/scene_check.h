// Reads an imported scene the way a host does, and more thoroughly than any
// one host would: every mesh, every array in full, the bounds (twice), every
// constant slot, and every material through each of its accessors, with
// in-range and out-of-range indices. Part of the host kit (host/kit/), for
// the fuzz target and the robustness tests.
//
// The result is a text summary of everything read (floats as bit patterns,
// so NaN and -0.0 compare exactly) and a list of broken promises of the
// host interfaces. Reading beyond an array shows up under AddressSanitizer.
#pragma once

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/interfaces.h"

namespace hostread {

// The mesh interface hands out the smoothing groups and the per-face
// material indices without a count: a host relates them to the face count.
// An in-process reader asks the mesh itself how long they are, reads them
// that far, and checks that a host reading one entry per face stays inside.
struct UncountedLengths {
    int64_t smoothingGroups = 0;
    int64_t faceMaterials = 0;
};
using LengthProbe = std::function<UncountedLengths(HostMesh*)>;
// True for a texture handle the host handed out during the import.
using HandleCheck = std::function<bool(int32_t)>;

struct Reading {
    std::string summary;               // everything read, one line per item
    std::string geometry;              // the part that does not depend on materials
    std::vector<std::string> perMesh;  // the summary's lines of each mesh
    std::vector<std::string> problems;
    int32_t meshes = 0;
};

namespace detail {

inline std::string Hex(float f) {
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIx32, std::bit_cast<uint32_t>(f));
    return text;
}

inline std::string Int(int64_t v) { return std::to_string(v); }

// FNV-1a over the values read: array contents go into the summary as one
// hash per array, so that reading stays cheap for large meshes.
class Digest {
public:
    void Add(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    void Add(float f) { Add(std::bit_cast<uint32_t>(f)); }
    std::string Text() const {
        char text[24];
        std::snprintf(text, sizeof text, " #%016" PRIx64, h);
        return text;
    }

private:
    uint64_t h = 14695981039346656037ull;
};

class Reader {
public:
    Reader(const LengthProbe& lengthProbe, const HandleCheck& handleCheck) : probe(lengthProbe), handles(handleCheck) {}

    Reading Run(HostScene* scene) {
        Reading out;
        reading = &out;
        Guid any{};
        Expect(scene->QueryInterface(&any) == nullptr, "scene", ": QueryInterface gives an object");
        int32_t count = scene->GetMeshCount();
        Expect(count >= 0, "scene", ": negative mesh count");
        out.meshes = count;
        Line(out.geometry, "meshes " + Int(count));
        for (int32_t index : {-1, count, count + 1, INT32_MIN, INT32_MAX})
            if (index < 0 || index >= count)
                if (scene->GetMesh(index)) Problem("GetMesh(" + Int(index) + ") outside the scene gives a mesh");
        for (int32_t i = 0; i < count; ++i) {
            HostMesh* mesh = scene->GetMesh(i);
            if (!mesh) {
                Problem("GetMesh(" + Int(i) + ") is null");
                out.perMesh.emplace_back();
                continue;
            }
            size_t geometryFrom = out.geometry.size(), materialsFrom = materials.size();
            ReadMesh(mesh, "mesh " + Int(i));
            out.perMesh.push_back(out.geometry.substr(geometryFrom) + materials.substr(materialsFrom));
        }
        out.summary = out.geometry + materials;
        return out;
    }

private:
    void Line(std::string& to, const std::string& text) {
        to += text;
        to += '\n';
    }
    void Problem(const std::string& text) { reading->problems.push_back(text); }
    // The message is only put together when the check fails.
    void Expect(bool ok, const std::string& where, const char* what) {
        if (!ok) Problem(where + what);
    }

    void ReadMesh(HostMesh* mesh, const std::string& tag) {
        std::string& g = reading->geometry;
        Guid any{};
        Expect(mesh->QueryInterface(&any) == nullptr, tag, ": QueryInterface gives an object");
        const char* name = mesh->GetName();
        Expect(name != nullptr, tag, ": null name");
        Line(g, tag + " name '" + (name ? std::string(name) : "") + "'");

        int32_t vertexCount = mesh->GetVertexCount();
        const Vertex* vertices = mesh->GetVertices();
        Expect(vertexCount >= 0, tag, ": negative vertex count");
        Expect(vertexCount <= 0 || vertices, tag, ": vertices without storage");
        Digest digest;
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (int32_t i = 0; i < vertexCount && vertices; ++i) {
            const float c[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
            for (float v : c) digest.Add(v);
            // The bounds rule: a NaN takes the minimum, never the maximum.
            for (int a = 0; a < 3; ++a)
                if (!(c[a] >= lo[a])) lo[a] = c[a];
            for (int a = 0; a < 3; ++a)
                if (c[a] > hi[a]) hi[a] = c[a];
        }
        Line(g, tag + " vertices " + Int(vertexCount) + digest.Text());
        float bounds[6], again[6];
        mesh->GetBounds(bounds);
        mesh->GetBounds(again);
        Expect(std::memcmp(bounds, again, sizeof bounds) == 0, tag, ": bounds change between calls");
        const float expected[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
        Expect(std::memcmp(bounds, expected, sizeof bounds) == 0, tag, ": bounds do not fit the vertices");
        std::string line = tag + " bounds";
        for (float b : bounds) line += " " + Hex(b);
        Line(g, line);

        int32_t faceCount = mesh->GetFaceCount();
        Expect(faceCount >= 0, tag, ": negative face count");
        std::vector<Face> faces(static_cast<size_t>(faceCount > 0 ? faceCount : 0));
        // Room for exactly the face count: a longer copy is an overflow.
        if (faceCount > 0) mesh->CopyFaces(faces.data());
        digest = Digest();
        for (const Face& f : faces) {
            for (int32_t corner : {f.first, f.second, f.third}) {
                if (corner < 0 || corner > 0xFFFF)
                    Problem(tag + ": face corner " + Int(corner) + " is no 16-bit index");
                digest.Add(static_cast<uint32_t>(corner));
            }
        }
        Line(g, tag + " faces " + Int(faceCount) + digest.Text());

        int32_t uvCount = mesh->GetMappingCoordCount();
        const MappingCoord* uv = mesh->GetMappingCoords();
        Expect(uvCount >= 0, tag, ": negative mapping count");
        Expect((uvCount == 0) == (uv == nullptr), tag, ": mapping pointer does not match its count");
        digest = Digest();
        for (int32_t i = 0; i < uvCount && uv; ++i) {
            digest.Add(uv[i].u);
            digest.Add(uv[i].v);
        }
        Line(g, tag + " mapping " + Int(uvCount) + digest.Text());

        ReadConstants(mesh, tag);

        UncountedLengths lengths = probe(mesh);
        Expect(mesh->HasSmoothingGroups() == (lengths.smoothingGroups > 0), tag, ": HasSmoothingGroups is wrong");
        const uint32_t* groups = mesh->GetSmoothingGroups();
        Expect(lengths.smoothingGroups == 0 || groups, tag, ": smoothing groups without storage");
        digest = Digest();
        for (int64_t i = 0; i < lengths.smoothingGroups && groups; ++i) digest.Add(groups[i]);
        Line(g, tag + " smoothing " + Int(lengths.smoothingGroups) + digest.Text());

        int32_t materialCount = mesh->GetMaterialCount();
        Expect(materialCount >= 0, tag, ": negative material count");
        const int32_t* perFace = mesh->GetFaceMaterialIndices();
        Expect(lengths.faceMaterials <= faceCount, tag, ": more per-face material indices than faces");
        // A host reads one entry per face of each list once it is there.
        Expect(materialCount < 2 || lengths.faceMaterials == faceCount, tag,
               ": fewer per-face material indices than faces");
        Expect(lengths.smoothingGroups == 0 || lengths.smoothingGroups >= faceCount, tag,
               ": fewer smoothing groups than faces");
        Expect(materialCount >= 2 || lengths.faceMaterials == 0, tag,
               ": per-face material indices with fewer than two materials");
        Expect(lengths.faceMaterials == 0 || perFace, tag, ": per-face material indices without storage");
        digest = Digest();
        for (int64_t i = 0; i < lengths.faceMaterials && perFace; ++i) {
            if (perFace[i] < 0 || perFace[i] >= materialCount)
                Problem(tag + ": per-face material index " + Int(perFace[i]) + " outside the material list");
            digest.Add(static_cast<uint32_t>(perFace[i]));
        }
        Line(g, tag + " face materials " + Int(lengths.faceMaterials) + digest.Text());
        Line(g, tag + " material count " + Int(materialCount));

        ReadMaterials(mesh, tag, materialCount);
    }

    void ReadConstants(HostMesh* mesh, const std::string& tag) {
        Expect(mesh->GetVertexNormals() == nullptr, tag, ": vertex normals");
        Expect(mesh->IsTriangleMesh(), tag, ": not a triangle mesh");
        Expect(!mesh->HasVertexColours(), tag, ": vertex colours");
        Expect(mesh->GetVertexColours() == nullptr, tag, ": vertex colour data");
        Expect(mesh->GetFaceNormals() == nullptr, tag, ": face normals");
        Expect(mesh->GetEdgeFlags() == nullptr, tag, ": edge flags");
        Expect(!mesh->HasAutoSmoothAngle(), tag, ": auto-smooth angle");
        Expect(std::bit_cast<uint32_t>(mesh->GetAutoSmoothAngle()) == 0, tag, ": auto-smooth angle value");
        MappingTransform t = MappingTransformOf(*mesh);
        const float identity[8] = {0, 0, 0, 1, 0, 0, 1, 0};
        Expect(std::memcmp(t.values, identity, sizeof identity) == 0, tag, ": mapping transform");
        Expect(!mesh->HasSecondMapping(), tag, ": second mapping");
        Expect(mesh->GetSecondMappingCoords() == nullptr, tag, ": second mapping data");
        Expect(!mesh->HasPivot(), tag, ": pivot");
        Expect(mesh->GetPivot() == nullptr, tag, ": pivot data");
        Expect(mesh->GetUserData() == nullptr, tag, ": user data");
    }

    void ReadMaterials(HostMesh* mesh, const std::string& tag, int32_t count) {
        const uint32_t n = static_cast<uint32_t>(count);
        for (uint32_t index : {n, n + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            if (index < n) continue;
            std::string at = tag + ": material index " + Int(index);
            Expect(mesh->GetMaterial(index) == nullptr, at, " outside the list gives a material");
            Expect(mesh->GetMaterialTexture(index) == 0, at, " outside the list gives a texture");
            Expect(mesh->GetMaterialName(index) == nullptr, at, " outside the list gives a name");
        }
        for (uint32_t i = 0; i < n; ++i) {
            std::string at = tag + " material " + Int(i);
            HostMaterial* material = mesh->GetMaterial(i);
            int32_t texture = mesh->GetMaterialTexture(i);
            const char* name = mesh->GetMaterialName(i);
            if (!material) {
                Expect(texture == 0 && name == nullptr, at, ": a null entry gives a texture or a name");
                Line(materials, at + " null");
                continue;
            }
            const char* own = material->GetName();
            Expect(own != nullptr, at, ": null material name");
            Expect(name == own, at, ": GetMaterialName differs from the material's GetName");
            Expect(texture == 0 || handles(texture), at, ": texture handle the host never gave");
            std::string line = at + " '" + (own ? std::string(own) : "") + "' texture " + (texture ? "set" : "0");
            line += Colour(
                "diffuse", [&](float* rgb) { return material->GetDiffuse(rgb); }, at);
            line += Colour(
                "specular", [&](float* rgb) { return material->GetSpecular(rgb); }, at);
            line += Colour(
                "ambient", [&](float* rgb) { return material->GetAmbient(rgb); }, at);
            for (int32_t arg : {0, 1, -1, INT32_MIN})
                Expect(!material->GetReflection(arg), at, ": the constant slot answers true");
            int32_t shininess = 0x5A5A5A5A;
            if (material->GetShininess(&shininess))
                line += " shininess " + Int(shininess);
            else
                Expect(shininess == 0x5A5A5A5A, at, ": GetShininess wrote while answering false");
            line += " transparency " + Hex(material->GetTransparency());
            Line(materials, line);
        }
    }

    template <class Get>
    std::string Colour(const char* what, Get get, const std::string& at) {
        const float sentinel = std::bit_cast<float>(0x7FC5A5A5u);
        float rgb[3] = {sentinel, sentinel, sentinel};
        if (get(rgb)) return std::string(" ") + what + " " + Hex(rgb[0]) + " " + Hex(rgb[1]) + " " + Hex(rgb[2]);
        for (float c : rgb)
            if (std::bit_cast<uint32_t>(c) != 0x7FC5A5A5u) Problem(at + ": " + what + " written while answering false");
        return "";
    }

    const LengthProbe& probe;
    const HandleCheck& handles;
    Reading* reading = nullptr;
    std::string materials;
};

}  // namespace detail

inline Reading ReadScene(HostScene* scene, const LengthProbe& probe, const HandleCheck& handles) {
    return detail::Reader(probe, handles).Run(scene);
}

}  // namespace hostread
