// The triangle-mesh block: vertices, faces with their material and
// smoothing sub-blocks, and mapping coordinates.
//
// A record list's array grows once, before its loop (Appender::Reserve):
// an empty array to exactly its count, which fitting the mesh's arrays then
// leaves alone, a filled one to the capacity its count gives by the
// doubling rule; for no more records than the chunk's bytes hold either
// way: a count the chunk cannot back sets nothing aside beyond them.
#include "parse/readers.h"

#include "parse/chunk_kinds.h"

namespace import3ds {

void ChunkReaders::ReadTriangleMesh(ChunkCursor& cursor, Mesh& mesh) {
    ForEachChild(cursor, [&](ChunkCursor& child) {
        switch (child.id) {
        case ChunkVertices: {
            uint16_t n;
            child.ReadShort(n);
            Appender vertices(mesh.coords.vertices);
            vertices.Reserve(child.RecordsThatFit(n, 12));
            for (uint32_t i = 0; i < n; ++i) {
                alignas(4) uint8_t raw[12];
                child.ReadFloatBytes(raw);
                child.ReadFloatBytes(raw + 4);
                child.ReadFloatBytes(raw + 8);
                // The file's z is up; the host's y is.
                vertices.Append(
                    Vertex{ChunkCursor::Float(raw), ChunkCursor::Float(raw + 8), -ChunkCursor::Float(raw + 4)});
            }
            vertices.Done();
            break;
        }
        case ChunkFaces: ReadFaces(child, mesh); break;
        case ChunkMappingCoords: {
            uint16_t n;
            child.ReadShort(n);
            Appender coords(mesh.mappingCoords);
            coords.Reserve(child.RecordsThatFit(n, 8));
            for (uint32_t i = 0; i < n; ++i) {
                alignas(4) uint8_t raw[8];
                child.ReadFloatBytes(raw);
                child.ReadFloatBytes(raw + 4);
                coords.Append(MappingCoord{ChunkCursor::Float(raw), ChunkCursor::Float(raw + 4)});
            }
            coords.Done();
            break;
        }
        default: break;
        }
    });
}

void ChunkReaders::ReadFaces(ChunkCursor& cursor, Mesh& mesh) {
    uint16_t n;
    cursor.ReadShort(n);
    {
        Appender faces(mesh.faces);
        faces.Reserve(cursor.RecordsThatFit(n, 8));
        for (uint32_t i = 0; i < n; ++i) {
            // The flags are read and not kept.
            alignas(4) uint8_t raw[8];
            cursor.ReadShortBytes(raw);
            cursor.ReadShortBytes(raw + 2);
            cursor.ReadShortBytes(raw + 4);
            cursor.ReadShortBytes(raw + 6);
            faces.Append(Face{ChunkCursor::Short(raw), ChunkCursor::Short(raw + 2), ChunkCursor::Short(raw + 4)});
        }
        faces.Done();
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

[[gnu::noinline]] Material* ChunkReaders::ReadLongName(ChunkCursor& cursor, uint64_t packed, uint8_t ninth) {
    char bytes[8];
    nameRead.Set(bytes, MaterialLibrary::PackedName{packed}.Unpack(bytes));
    nameRead.Add(reinterpret_cast<const char*>(&ninth), 1);
    cursor.ReadString(nameRead);
    return materialLibrary.Lookup(nameRead.ptr());
}

// Inline: they run once per face-material block, up to once per face.
[[gnu::always_inline]] inline Material* ChunkReaders::ReadFaceMaterialName(ChunkCursor& cursor) {
    // Without storage yet, the name goes into nameRead byte by byte, so that
    // its first allocation comes at the same byte as for any other name.
    // With storage (at least 16 bytes) the first 8 bytes of a name need none.
    if (nameRead.c_str() == ulx::cstring::s_empty_string.chars) [[unlikely]]
        return materialLibrary.Lookup(ReadName(cursor));
    // Unrolled: each byte's shift is a constant, and the usual name runs
    // straight through to its zero byte.
    uint64_t packed = 0;
    uint8_t c;
#pragma GCC unroll 8
    for (int shift = 0; shift < 64; shift += 8) {
        cursor.ReadChar(c);
        if (c == 0) goto packedName;
        packed |= uint64_t{c} << shift;
    }
    cursor.ReadChar(c);
    if (c != 0) [[unlikely]]
        return ReadLongName(cursor, packed, c);
packedName:
    return materialLibrary.Lookup(MaterialLibrary::PackedName{packed});
}

[[gnu::always_inline]] inline void ChunkReaders::ReadFaceMaterial(ChunkCursor& cursor, Mesh& mesh) {
    // Resolved now: a material defined later in the stream is not found.
    const int32_t entry = mesh.AddFaceMaterial(ReadFaceMaterialName(cursor));
    uint16_t n;
    cursor.ReadShort(n);
    // A mesh's first block naming a single face: most likely a block per face.
    if (n == 1 && entry == 0) [[unlikely]]
        mesh.GrowMaterialsForFaces();
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t face;
        cursor.ReadShort(face);
        mesh.SetFaceMaterial(face, entry);
    }
}

void ChunkReaders::ReadSmoothingGroups(ChunkCursor& cursor, Mesh& mesh) {
    // No count of its own: one value per face of the mesh so far.
    int32_t faces = mesh.faces.count;
    Appender smoothing(mesh.smoothingGroups);
    smoothing.Reserve(cursor.RecordsThatFit(static_cast<uint32_t>(faces), 4));
    for (int32_t i = 0; i < faces; ++i) {
        uint32_t groups;
        cursor.ReadLong(groups);
        smoothing.Append(groups);
    }
    smoothing.Done();
}

}  // namespace import3ds
