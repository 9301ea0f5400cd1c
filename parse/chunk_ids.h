// Every chunk id the importer recognises, with its label. An id is
// recognised only directly inside the parent given beside it; anywhere else
// it is skipped like any unknown chunk ("unknown chunk").
#pragma once

#include <cstdint>

enum ChunkId : uint16_t {
    ChunkMain = 0x4D4D,              // "MAIN": start of the stream
    ChunkVersion = 0x0002,           // "VERSION": in MAIN, 4 bytes dropped
    ChunkEditor = 0x3D3D,            // "3D EDITOR": in MAIN
    ChunkMeshVersion = 0x3D3E,       // "Mesh version": in 3D EDITOR, 4 bytes dropped
    ChunkObject = 0x4000,            // "Object description part": in 3D EDITOR
    ChunkTriangleMesh = 0x4100,      // "Triangular mesh": in an object
    ChunkVertices = 0x4110,          // "vertices": in a triangular mesh
    ChunkFaces = 0x4120,             // "faces": in a triangular mesh
    ChunkFaceMaterial = 0x4130,      // "face material": in faces
    ChunkMappingCoords = 0x4140,     // "mapping coordinates": in a triangular mesh
    ChunkSmoothingGroups = 0x4150,   // "smoothing groups": in faces
    ChunkMaterial = 0xAFFF,          // "Material": in 3D EDITOR
    ChunkMaterialName = 0xA000,      // "name"
    ChunkAmbient = 0xA010,           // "ambient"
    ChunkDiffuse = 0xA020,           // "diffuse"
    ChunkSpecular = 0xA030,          // "specular"
    ChunkShininess = 0xA040,         // "shiny"
    ChunkShininessStrength = 0xA041, // "shiny strength": dropped
    ChunkTransparency = 0xA050,      // "trans"
    ChunkTransparencyFalloff = 0xA052,  // "trans fall": dropped
    ChunkReflectionBlur = 0xA053,    // "reflection blur": dropped
    ChunkSelfIllumination = 0xA084,  // "self illumination": dropped
    ChunkTextureMap = 0xA200,        // "texture map"
    ChunkMapFirst = 0xA201,          // "material map": 0xA201 to 0xA220, walked, nothing taken
    ChunkMapLast = 0xA220,
    ChunkMapFilename = 0xA300,       // "Filename": in a map chunk
    ChunkMapParameters = 0xA351,     // "mapping parameters": skipped
    ChunkMapBlurPercent = 0xA353,    // "blur percent": skipped
    ChunkColourFloat = 0x0010,       // colour: three floats
    ChunkColourBytes = 0x0011,       // colour: three bytes
    ChunkColourBytesGamma = 0x0012,  // colour: three bytes
    ChunkColourFloatGamma = 0x0013,  // colour: three floats
    ChunkPercentInt = 0x0030,        // percentage: unsigned 16-bit
    ChunkPercentFloat = 0x0031,      // percentage: float
};
