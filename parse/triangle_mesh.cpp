// The triangle-mesh block: vertices, faces with their material and
// smoothing sub-blocks, and mapping coordinates.
#include "../module/scene_importer.h"
#include "chunk_ids.h"

void SceneImporter::ReadTriangleMesh(ChunkCursor& cursor, Mesh& mesh) {
    ForEachChild(cursor, [&](ChunkCursor& child) {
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
    });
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
    // Entries of -1 exist only where this faces block extended the per-face
    // list: earlier entries were settled by earlier blocks, so a file of many
    // faces blocks does not cost their number times the list's length.
    const int32_t settled = mesh.faceMaterials.count;
    ForEachChild(cursor, [&](ChunkCursor& child) {
        if (child.id == ChunkFaceMaterial)
            ReadFaceMaterial(child, mesh);
        else if (child.id == ChunkSmoothingGroups)
            ReadSmoothingGroups(child, mesh);
    });
    // With two or more materials the host reads one entry per face: faces
    // of a later faces block that no block listed get one too.
    if (mesh.materials.count >= 2) CoverFaces(mesh);
    // Faces that no block listed use the first material.
    for (int32_t i = settled; i < mesh.faceMaterials.count; ++i)
        if (mesh.faceMaterials.items[i] == -1) mesh.faceMaterials.items[i] = 0;
    // One material for every face needs no per-face list.
    if (mesh.materials.count == 1) Clear(mesh.faceMaterials);
    // Likewise one smoothing value per face once there are any: faces that
    // a later faces block added without a smoothing block are in no group.
    while (mesh.smoothingGroups.count > 0 && mesh.smoothingGroups.count < mesh.faces.count)
        Append(mesh.smoothingGroups, 0u);
}

// Extends the per-face list over every face of the mesh, new entries -1
// until a block lists them: at a mesh's first face-material block that is
// the whole list, sized exactly; later it covers faces that a later faces
// block added.
void SceneImporter::CoverFaces(Mesh& mesh) {
    int32_t from = mesh.faceMaterials.count;
    if (from >= mesh.faces.count) return;
    if (mesh.materials.count == 0) {
        SizeExactly(mesh.faceMaterials, mesh.faces.count);
        for (int32_t i = from; i < mesh.faceMaterials.count; ++i) mesh.faceMaterials.items[i] = -1;
    } else {
        // Growing by doubling: many small faces blocks must not each cost
        // the list's length.
        while (mesh.faceMaterials.count < mesh.faces.count) Append(mesh.faceMaterials, -1);
    }
}

void SceneImporter::ReadFaceMaterial(ChunkCursor& cursor, Mesh& mesh) {
    ulx::cstring& name = faceMaterialName;
    name.Set(nullptr, 0);
    cursor.ReadString(name);
    CoverFaces(mesh);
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
