// The triangle-mesh block: vertices, faces with their material and
// smoothing sub-blocks, and mapping coordinates.
#include "parse/readers.h"

#include <iterator>
#include "parse/chunk_kinds.h"

namespace import3ds {

void ChunkReaders::ReadTriangleMesh(ChunkCursor& cursor, Mesh& mesh) {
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
        case ChunkFaces: ReadFaces(child, mesh); break;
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
        default: break;
        }
    });
}

void ChunkReaders::ReadFaces(ChunkCursor& cursor, Mesh& mesh) {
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
    const int32_t settled = mesh.OpenFacesBlock();
    ForEachChild(cursor, [&](ChunkCursor& child) {
        if (child.id == ChunkFaceMaterial)
            ReadFaceMaterial(child, mesh);
        else if (child.id == ChunkSmoothingGroups)
            ReadSmoothingGroups(child, mesh);
    });
    // Faces no block listed use material 0; one material needs no per-face
    // list; every per-face list covers every face (model/mesh.h).
    mesh.CloseFacesBlock(settled);
}

Material* ChunkReaders::FindMaterial(ulx::strptr name) {
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < name.length; ++i) h = (h ^ static_cast<uint8_t>(name.chars[i])) * 16777619u;
    RecentLookup& recent = recentLookups[(h ^ h >> 15) % std::size(recentLookups)];
    if (recent.registrations == materialLibrary.registrations && recent.name == name) return recent.material;
    Material* found = materialLibrary.Lookup(name);
    recent.registrations = UINT32_MAX;  // until the name is in
    recent.name.Set(name.chars, name.length);
    recent.material = found;
    recent.registrations = materialLibrary.registrations;
    return found;
}

void ChunkReaders::ReadFaceMaterial(ChunkCursor& cursor, Mesh& mesh) {
    const ulx::strptr name = ReadName(cursor);
    // Resolved now: a material defined later in the stream is not found.
    const int32_t entry = mesh.AddFaceMaterial(FindMaterial(name));
    uint16_t n;
    cursor.ReadShort(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t face;
        cursor.ReadShort(face);
        mesh.SetFaceMaterial(face, entry);
    }
}

void ChunkReaders::ReadSmoothingGroups(ChunkCursor& cursor, Mesh& mesh) {
    // No count of its own: one value per face of the mesh so far.
    int32_t faces = mesh.faces.count;
    for (int32_t i = 0; i < faces; ++i) {
        uint32_t groups;
        cursor.ReadLong(groups);
        Append(mesh.smoothingGroups, groups);
    }
}

}  // namespace import3ds
