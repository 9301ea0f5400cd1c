// The triangle-mesh block: vertices, faces with their material and
// smoothing sub-blocks, and mapping coordinates.
#include "../module/scene_importer.h"
#include "chunk_ids.h"

void SceneImporter::ReadTriangleMesh(ChunkCursor& cursor, Mesh& mesh) {
    while (!cursor.AtEnd()) {
        auto child = ChunkCursor::OpenChild(cursor);
        switch (child.id) {
        case ChunkVertices: {
            uint16_t n;
            child.ReadShort(n);
            for (uint32_t i = 0; i < n; ++i) {
                float a, b, c;
                child.ReadFloat(a);
                child.ReadFloat(b);
                child.ReadFloat(c);
                // The file's z is up; the host's y is.
                Append(mesh.coords.vertices, Vertex{a, c, -b});
            }
            break;
        }
        case ChunkFaces:
            ReadFaces(child, mesh);
            break;
        case ChunkMappingCoords: {
            uint16_t n;
            child.ReadShort(n);
            for (uint32_t i = 0; i < n; ++i) {
                MappingCoord coord;
                child.ReadFloat(coord.u);
                child.ReadFloat(coord.v);
                Append(mesh.mappingCoords, coord);
            }
            break;
        }
        default:
            break;
        }
    }
}

void SceneImporter::ReadFaces(ChunkCursor& cursor, Mesh& mesh) {
    uint16_t n;
    cursor.ReadShort(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t first, second, third, flags;
        cursor.ReadShort(first);
        cursor.ReadShort(second);
        cursor.ReadShort(third);
        cursor.ReadShort(flags);
        Append(mesh.faces, Face{first, second, third});
    }
    // Entries of -1 exist only from the sizing of the per-face list, in the
    // mesh's first face-material block, to the end of the faces block that
    // holds it: later faces blocks need not look at the list again (a file
    // of many faces blocks would otherwise cost their number times the
    // list's length).
    const bool mayHoldUnlisted = mesh.materials.count == 0;
    while (!cursor.AtEnd()) {
        auto child = ChunkCursor::OpenChild(cursor);
        if (child.id == ChunkFaceMaterial)
            ReadFaceMaterial(child, mesh);
        else if (child.id == ChunkSmoothingGroups)
            ReadSmoothingGroups(child, mesh);
    }
    // Faces that no block listed use the first material.
    if (mayHoldUnlisted)
        for (int32_t i = 0; i < mesh.faceMaterials.count; ++i)
            if (mesh.faceMaterials.items[i] == -1) mesh.faceMaterials.items[i] = 0;
    // One material for every face needs no per-face list.
    if (mesh.materials.count == 1) Clear(mesh.faceMaterials);
}

void SceneImporter::ReadFaceMaterial(ChunkCursor& cursor, Mesh& mesh) {
    ulx::cstring& name = faceMaterialName;
    name.Set(nullptr, 0);
    cursor.ReadString(name);
    if (mesh.materials.count == 0) {
        SizeExactly(mesh.faceMaterials, mesh.faces.count);
        for (int32_t i = 0; i < mesh.faceMaterials.count; ++i) mesh.faceMaterials.items[i] = -1;
    }
    // Resolved now: a material defined later in the stream is not found.
    Append(mesh.materials, materialLibrary.Lookup(name.ptr()));
    int32_t entry = mesh.materials.count - 1;
    uint16_t n;
    cursor.ReadShort(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t face;
        cursor.ReadShort(face);
        mesh.SetFaceMaterial(face, entry);
    }
}

void SceneImporter::ReadSmoothingGroups(ChunkCursor& cursor, Mesh& mesh) {
    // No count of its own: one value per face of the mesh so far.
    int32_t faces = mesh.faces.count;
    for (int32_t i = 0; i < faces; ++i) {
        uint32_t groups;
        cursor.ReadLong(groups);
        Append(mesh.smoothingGroups, groups);
    }
}
