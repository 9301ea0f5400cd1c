// The readers of the 3DS chunk kinds, one operation each, and the state of
// the importer that they share. The importer derives from this class: the
// readers are its operations, and each signature shows what the reader
// touches (its chunk, and the mesh or material it fills).
//
// Every reader has the same shape: it reads its own values, then walks its
// children with ForEachChild, acting on the ids of parse/chunk_kinds.h that
// stand in it and leaving every other child to be skipped. A failure throws
// ulx::ErrorX with a fixed message (platform/messages.h); no reader catches.
//
// A fixed-size value that its chunk cannot hold is not read
// (ChunkCursor::Holds): a version chunk (0002, 3D3E) shorter than its
// 4-byte value, or a colour or percentage sub-chunk (0010 to 0013, 0030,
// 0031) shorter than its value, is skipped like any chunk the reader does
// not act on, and stores nothing. Reading the value's full size would take
// the next chunk's header bytes and put every later header in the wrong
// place; some exporters write a version chunk of 8 bytes with a 2-byte
// version. A chunk that holds its value is read as it stands, and a record
// list whose count runs past its chunk (a corrupt count) is still read to
// its count.
#pragma once

#include <cstdint>

#include "chunk/chunk_cursor.h"
#include "model/hold.h"
#include "model/material.h"
#include "model/material_library.h"
#include "model/mesh.h"
#include "model/scene.h"
#include "platform/host/interfaces.h"
#include "platform/ulx_coredll.h"

namespace import3ds {

class ChunkReaders {
public:
    // The file walk: a child of the main chunk, an editor block, an object.
    void ReadMainChild(ChunkCursor& cursor);
    void ReadEditorBlock(ChunkCursor& cursor);
    void ReadObjectBlock(ChunkCursor& cursor);
    // Triangle meshes.
    void ReadTriangleMesh(ChunkCursor& cursor, Mesh& mesh);
    void ReadFaces(ChunkCursor& cursor, Mesh& mesh);
    void ReadFaceMaterial(ChunkCursor& cursor, Mesh& mesh);
    void ReadSmoothingGroups(ChunkCursor& cursor, Mesh& mesh);
    // Materials.
    void ReadMaterialBlock(ChunkCursor& cursor);
    void ReadTextureMap(ChunkCursor& cursor, Material& material);
    void ReadMapBlock(ChunkCursor& cursor);
    // Colour and percentage sub-chunks: the value is written only by a
    // recognised sub-chunk, the last one winning.
    void ReadColour(ChunkCursor& cursor, float colour[3]);
    void ReadPercentage(ChunkCursor& cursor, float& value);

    // The importer's reference on the latest import's scene, which the file
    // walk fills. Released after the library is torn down: members go in
    // reverse order.
    Hold<Scene> scene;
    // Every material any import of this importer registered.
    MaterialLibrary materialLibrary;
    // The block the skips of every import use (chunk/chunk_cursor.h).
    KeptSkipBlock skipBlock;
    // The host of the running import, borrowed: its texture service. Null
    // when the host gives none: a texture map then gets handle 0, and
    // LoadTexture is not called.
    ImportHost* host = nullptr;
    // The name an object, material or face-material block is reading,
    // emptied and reused for every name: each name is copied only into the
    // holders that keep it (a mesh, a material and its library node), and
    // reading one costs no allocation once the storage is there.
    ulx::cstring nameRead;

protected:
    // Reads a face-material block's name and gives its material: names of
    // at most 8 bytes are packed as they are read (the library's
    // PackedName), longer ones read into nameRead. The same Read calls as
    // ReadName.
    Material* ReadFaceMaterialName(ChunkCursor& cursor);
    // A name longer than 8 bytes, out of ReadFaceMaterialName's way.
    Material* ReadLongName(ChunkCursor& cursor, uint64_t packed, uint8_t ninth);
    // Reads the name at the cursor into nameRead.
    ulx::strptr ReadName(ChunkCursor& cursor);
};

}  // namespace import3ds
