// One import, played as the host plays it, and a plain copy of everything
// the scene offers. Every output of ruvhost works on the copy, so the module
// is only touched here and in the order the host must keep. Part of the host
// kit (host/kit/), for ruvhost and the tests of its outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/interfaces.h"

struct MaterialSnapshot {
    bool present = false;  // false: the mesh's entry is null (name not found)
    int id = -1;           // same material object, same id, within one file
    std::string name;
    bool hasAmbient = false, hasDiffuse = false, hasSpecular = false, hasShininess = false;
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    int32_t shininess = 0;
    float transparency = 0;
    int32_t textureHandle = 0;
    std::string texture;  // the file name behind textureHandle; empty without one
};

struct MeshSnapshot {
    std::string name;
    float bounds[6] = {0, 0, 0, 0, 0, 0};  // minimum x, y, z, maximum x, y, z
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<MappingCoord> mappingCoords;
    bool hasSmoothingGroups = false;
    std::vector<uint32_t> smoothingGroups;  // one per face when hasSmoothingGroups
    std::vector<MaterialSnapshot> materials;
    // One entry per face when the mesh lists two or more materials; empty
    // when every face uses entry 0 (or there is no material at all).
    std::vector<int32_t> faceMaterials;

    // Index into materials of face f, or -1 when the mesh has no material.
    int32_t MaterialOfFace(size_t f) const;
    // The material entry of face f, or null when the mesh has no material.
    const MaterialSnapshot* MaterialAt(size_t f) const;
    // How many faces use each entry of materials.
    std::vector<size_t> FacesPerMaterial() const;
    // A face whose three corners name existing vertices.
    bool FaceIsValid(size_t f) const;
};

struct SceneSnapshot {
    std::vector<MeshSnapshot> meshes;
    int materialCount = 0;  // distinct materials over all meshes
};

struct ImportOutcome {
    enum class Status {
        Ok,           // scene read
        Failed,       // the module gave no scene
        Unreadable,   // the file could not be opened or read
        ModuleError,  // the module could not make an importer
        OutOfMemory   // the file or its scene could not be held in memory
    };
    Status status = Status::Failed;
    std::string message;    // one line, without the file name, when not Ok
    int64_t bytesRead = 0;  // bytes the module took from the stream
    int64_t fileSize = 0;   // bytes the file holds
    SceneSnapshot scene;
};

// Imports path ("-": standard input) with a fresh importer of factory.
ImportOutcome ImportFile(ImporterFactory* factory, const std::string& path);

// Imports bytes already read (through a forward-only stream over them), as
// ImportFile does a file; the outcome is never Unreadable.
ImportOutcome ImportBytes(ImporterFactory* factory, const std::vector<uint8_t>& bytes);

// Reads a whole scene through the host interfaces. Materials must be read
// while the importer that made the scene lives.
SceneSnapshot ReadScene(HostScene* scene, const std::vector<std::string>& textureNames);
