// The walk over the main, editor and object blocks.
#include "parse/readers.h"
#include "parse/chunk_kinds.h"
#include "platform/messages.h"

namespace import3ds {

ulx::strptr ChunkReaders::ReadName(ChunkCursor& cursor) {
    nameRead.Set(nullptr, 0);
    cursor.ReadString(nameRead);
    return nameRead.ptr();
}

void ChunkReaders::ReadMainChild(ChunkCursor& cursor) {
    switch (cursor.id) {
    case ChunkVersion: {
        uint32_t version;  // dropped
        if (cursor.Holds(4)) cursor.ReadLong(version);
        break;
    }
    case ChunkEditor: ReadEditorBlock(cursor); break;
    default: break;  // skipped whole when the child finishes
    }
}

void ChunkReaders::ReadEditorBlock(ChunkCursor& cursor) {
    ForEachChild(cursor, [&](ChunkCursor& child) {
        switch (child.id) {
        case ChunkMeshVersion: {
            uint32_t version;  // dropped
            if (child.Holds(4)) child.ReadLong(version);
            break;
        }
        case ChunkObject: ReadObjectBlock(child); break;
        case ChunkMaterial: ReadMaterialBlock(child); break;
        default: break;
        }
    });
}

void ChunkReaders::ReadObjectBlock(ChunkCursor& cursor) {
    const ulx::strptr name = ReadName(cursor);
    Mesh* created = Mesh::Create();
    if (!created) throw ulx::ErrorX(messages::AllocationError);
    // The walk's reference; an error before the append destroys the mesh.
    Hold<Mesh> mesh(created);
    mesh->name.Set(name.chars, name.length);
    ForEachChild(cursor, [&](ChunkCursor& child) {
        if (child.id == ChunkTriangleMesh) ReadTriangleMesh(child, *mesh);
    });
    mesh->FitStorage();
    // Every named object becomes a mesh, also a light or camera without
    // geometry.
    scene->AppendMesh(mesh.get());
}

}  // namespace import3ds
