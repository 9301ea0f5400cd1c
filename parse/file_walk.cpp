// The walk over the main, editor and object blocks.
#include "../module/scene_importer.h"
#include "chunk_ids.h"

void SceneImporter::ReadMainChild(ChunkCursor& cursor) {
    switch (cursor.id) {
    case ChunkVersion: {
        uint32_t version;
        cursor.ReadLong(version);
        break;
    }
    case ChunkEditor:
        ReadEditorBlock(cursor);
        break;
    default:
        break;  // skipped whole when the child finishes
    }
}

void SceneImporter::ReadEditorBlock(ChunkCursor& cursor) {
    ForEachChild(cursor, [&](ChunkCursor& child) {
        switch (child.id) {
        case ChunkMeshVersion: {
            uint32_t version;
            child.ReadLong(version);
            break;
        }
        case ChunkObject:
            ReadObjectBlock(child);
            break;
        case ChunkMaterial:
            ReadMaterialBlock(child);
            break;
        default:
            break;
        }
    });
}

void SceneImporter::ReadObjectBlock(ChunkCursor& cursor) {
    ulx::cstring name;
    cursor.ReadString(name);
    Mesh* created = Mesh::Create();
    if (!created) throw ulx::ErrorX("Allocation error.");
    // The walk's reference; an error before the append destroys the mesh.
    MeshRef mesh(created);
    mesh->name = name;
    ForEachChild(cursor, [&](ChunkCursor& child) {
        if (child.id == ChunkTriangleMesh) ReadTriangleMesh(child, *mesh);
    });
    // Every named object becomes a mesh, also a light or camera without
    // geometry.
    scene.ptr->AppendMesh(mesh.get());
}
