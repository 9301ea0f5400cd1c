// Builds 3DS byte streams in code, one helper per chunk kind:
//   auto file = Main(Editor(Object("box", TriMesh(Vertices({...}), Faces({{0, 1, 2, 0}})))));
// Part of the host kit (host/kit/): shared by the tests, the sample writer,
// the fuzz seeds and the benchmarks.
//
// The ids are written here as literals on purpose, not taken from the
// importer's table of chunk kinds (parse/chunk_kinds.h): this file states
// the format a second time, independently, so that a wrong id in the table
// shows up as a failing test instead of being written and read back alike.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutF32(Bytes& out, float v) { Put32(out, std::bit_cast<uint32_t>(v)); }

// Values, for bodies written by hand.
inline Bytes U16(uint16_t v) {
    Bytes b;
    Put16(b, v);
    return b;
}
inline Bytes U32(uint32_t v) {
    Bytes b;
    Put32(b, v);
    return b;
}
inline Bytes F32(float v) {
    Bytes b;
    PutF32(b, v);
    return b;
}
// The characters and a zero byte.
inline Bytes Str(std::string_view s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
inline Bytes Raw(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

inline void Concat(Bytes&) {}
template <class... Rest>
void Concat(Bytes& out, const Bytes& first, const Rest&... rest) {
    out.insert(out.end(), first.begin(), first.end());
    Concat(out, rest...);
}

template <class... Parts>
Bytes Join(const Parts&... parts) {
    Bytes out;
    Concat(out, parts...);
    return out;
}

// A chunk whose header declares length, whatever its body holds.
inline Bytes ChunkWithLength(uint16_t id, uint32_t length, const Bytes& body) {
    Bytes out;
    out.reserve(6 + body.size());
    Put16(out, id);
    Put32(out, length);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A chunk of id holding the parts back to back, its length right.
template <class... Parts>
Bytes Chunk(uint16_t id, const Parts&... parts) {
    Bytes body = Join(parts...);
    return ChunkWithLength(id, static_cast<uint32_t>(6 + body.size()), body);
}

template <class... P>
Bytes Main(const P&... p) {
    return Chunk(0x4D4D, p...);
}
template <class... P>
Bytes Editor(const P&... p) {
    return Chunk(0x3D3D, p...);
}
inline Bytes Version(uint32_t v) { return Chunk(0x0002, U32(v)); }
inline Bytes MeshVersion(uint32_t v) { return Chunk(0x3D3E, U32(v)); }
template <class... P>
Bytes Object(std::string_view name, const P&... p) {
    return Chunk(0x4000, Str(name), p...);
}
template <class... P>
Bytes TriMesh(const P&... p) {
    return Chunk(0x4100, p...);
}

struct Point {
    float a, b, c;
};
inline Bytes Vertices(const std::vector<Point>& points) {
    Bytes body;
    Put16(body, static_cast<uint16_t>(points.size()));
    for (const Point& p : points) {
        PutF32(body, p.a);
        PutF32(body, p.b);
        PutF32(body, p.c);
    }
    return Chunk(0x4110, body);
}

struct Tri {
    uint16_t first, second, third, flags;
};
// Faces, then the sub-chunks (FaceMaterial, Smoothing, anything) after them.
template <class... P>
Bytes Faces(const std::vector<Tri>& faces, const P&... subs) {
    Bytes body;
    Put16(body, static_cast<uint16_t>(faces.size()));
    for (const Tri& f : faces) {
        Put16(body, f.first);
        Put16(body, f.second);
        Put16(body, f.third);
        Put16(body, f.flags);
    }
    return Chunk(0x4120, body, subs...);
}

inline Bytes FaceMaterial(std::string_view material, const std::vector<uint16_t>& faces) {
    Bytes body = Str(material);
    Put16(body, static_cast<uint16_t>(faces.size()));
    for (uint16_t f : faces) Put16(body, f);
    return Chunk(0x4130, body);
}

inline Bytes Smoothing(const std::vector<uint32_t>& groups) {
    Bytes body;
    for (uint32_t g : groups) Put32(body, g);
    return Chunk(0x4150, body);
}

struct UV {
    float u, v;
};
inline Bytes MappingCoords(const std::vector<UV>& coords) {
    Bytes body;
    Put16(body, static_cast<uint16_t>(coords.size()));
    for (const UV& c : coords) {
        PutF32(body, c.u);
        PutF32(body, c.v);
    }
    return Chunk(0x4140, body);
}

// Materials.
template <class... P>
Bytes Material(const P&... p) {
    return Chunk(0xAFFF, p...);
}
inline Bytes MaterialName(std::string_view name) { return Chunk(0xA000, Str(name)); }
template <class... P>
Bytes Ambient(const P&... p) {
    return Chunk(0xA010, p...);
}
template <class... P>
Bytes Diffuse(const P&... p) {
    return Chunk(0xA020, p...);
}
template <class... P>
Bytes Specular(const P&... p) {
    return Chunk(0xA030, p...);
}
template <class... P>
Bytes Shininess(const P&... p) {
    return Chunk(0xA040, p...);
}
template <class... P>
Bytes ShininessStrength(const P&... p) {
    return Chunk(0xA041, p...);
}
template <class... P>
Bytes Transparency(const P&... p) {
    return Chunk(0xA050, p...);
}
template <class... P>
Bytes TextureMap(const P&... p) {
    return Chunk(0xA200, p...);
}
inline Bytes MapFilename(std::string_view file) { return Chunk(0xA300, Str(file)); }

inline Bytes ColourF(float r, float g, float b) { return Chunk(0x0010, F32(r), F32(g), F32(b)); }
inline Bytes ColourB(uint8_t r, uint8_t g, uint8_t b) { return Chunk(0x0011, Raw({r, g, b})); }
inline Bytes ColourBGamma(uint8_t r, uint8_t g, uint8_t b) { return Chunk(0x0012, Raw({r, g, b})); }
inline Bytes ColourFGamma(float r, float g, float b) { return Chunk(0x0013, F32(r), F32(g), F32(b)); }
inline Bytes PercentI(uint16_t v) { return Chunk(0x0030, U16(v)); }
inline Bytes PercentF(float v) { return Chunk(0x0031, F32(v)); }

}  // namespace fixture
