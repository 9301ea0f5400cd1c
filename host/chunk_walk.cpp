#include "chunk_walk.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

#include "text_format.h"

namespace {

enum class Body {
    Data,              // values only
    Children,          // sub-chunks only
    NameThenChildren,  // a zero-terminated name, then sub-chunks
    FacesThenChildren, // a count, that many 8-byte faces, then sub-chunks
    Light,             // 12 bytes of position, then sub-chunks
};

struct ChunkKind {
    std::string label;
    Body body = Body::Data;
    bool read = false;  // the module reads it (in this parent)
};

bool IsColour(uint16_t id) { return id == 0xA010 || id == 0xA020 || id == 0xA030; }
bool IsPercentage(uint16_t id) {
    return id == 0xA040 || id == 0xA041 || id == 0xA050 || id == 0xA052 || id == 0xA053 || id == 0xA084;
}

// What the module makes of id directly inside parent (0: the file itself).
ChunkKind Classify(uint16_t parent, uint16_t id) {
    auto read = [](const char* label, Body body = Body::Data) { return ChunkKind{label, body, true}; };
    switch (parent) {
    case 0:
        if (id == 0x4D4D) return read("MAIN", Body::Children);
        break;
    case 0x4D4D:
        if (id == 0x0002) return read("VERSION");
        if (id == 0x3D3D) return read("3D EDITOR", Body::Children);
        break;
    case 0x3D3D:
        if (id == 0x3D3E) return read("Mesh version");
        if (id == 0x4000) return read("Object description part", Body::NameThenChildren);
        if (id == 0xAFFF) return read("Material", Body::Children);
        break;
    case 0x4000:
        if (id == 0x4100) return read("Triangular mesh", Body::Children);
        break;
    case 0x4100:
        if (id == 0x4110) return read("vertices");
        if (id == 0x4120) return read("faces", Body::FacesThenChildren);
        if (id == 0x4140) return read("mapping coordinates");
        break;
    case 0x4120:
        if (id == 0x4130) return read("face material");
        if (id == 0x4150) return read("smoothing groups");
        break;
    case 0xAFFF:
        if (id == 0xA000) return read("name");
        if (id == 0xA010) return read("ambient", Body::Children);
        if (id == 0xA020) return read("diffuse", Body::Children);
        if (id == 0xA030) return read("specular", Body::Children);
        if (id == 0xA040) return read("shiny", Body::Children);
        if (id == 0xA041) return read("shiny strength", Body::Children);
        if (id == 0xA050) return read("trans", Body::Children);
        if (id == 0xA052) return read("trans fall", Body::Children);
        if (id == 0xA053) return read("reflection blur", Body::Children);
        if (id == 0xA084) return read("self illumination", Body::Children);
        if (id == 0xA200) return read("texture map", Body::Children);
        if (id > 0xA200 && id <= 0xA220) return read("material map", Body::Children);
        break;
    default:
        break;
    }
    if (IsColour(parent)) {
        if (id == 0x0010) return read("float colour");
        if (id == 0x0011) return read("byte colour");
        if (id == 0x0012) return read("byte colour, gamma");
        if (id == 0x0013) return read("float colour, gamma");
    }
    if (IsPercentage(parent)) {
        if (id == 0x0030) return read("integer percentage");
        if (id == 0x0031) return read("float percentage");
    }
    if (parent == 0xA200 && id == 0xA300) return read("Filename");
    // In the other map chunks the module only checks the sub-chunk headers.
    if (parent > 0xA200 && parent <= 0xA220) return {"unknown chunk", Body::Data, false};

    // Not read by the module. A few well-known kinds are named, and their
    // insides shown, so that a reader sees what the host never gets.
    ChunkKind kind{"unknown chunk", Body::Data, false};
    const char* what = nullptr;
    Body body = Body::Data;
    switch (id) {
    case 0x0100: what = "master scale"; break;
    case 0x1200: what = "background colour"; body = Body::Children; break;
    case 0x2100: what = "ambient light"; body = Body::Children; break;
    case 0x4010: what = "hidden object"; break;
    case 0x4160: what = "local axes"; break;
    case 0x4165: what = "object colour"; break;
    case 0x4600: what = "light"; body = Body::Light; break;
    case 0x4700: what = "camera"; break;
    case 0xB000: what = "keyframer"; body = Body::Children; break;
    case 0xB001: case 0xB002: case 0xB003: case 0xB004:
    case 0xB005: case 0xB006: case 0xB007: what = "keyframe node"; body = Body::Children; break;
    case 0xB008: what = "keyframe frames"; break;
    case 0xB00A: what = "keyframe header"; break;
    default: break;
    }
    if (what) {
        kind.label += std::string(" [") + what + "]";
        kind.body = body;
    }
    return kind;
}

class Walker {
public:
    explicit Walker(const std::vector<uint8_t>& bytes) : data(bytes) {}

    ChunkWalk Run() {
        const size_t size = data.size();
        if (size < 6) {
            Bad(0, 0, "incomplete header: the file has " + std::to_string(size) + " bytes", true);
        } else {
            uint16_t id = U16(0);
            int32_t length = static_cast<int32_t>(U32(2));
            if (length < 6) {
                Bad(0, 0, Hex(id) + " length " + std::to_string(length) + ": bad chunk size", true);
            } else if (id != 0x4D4D) {
                Line(0, 0, id, "not a 3DS main chunk", length, "");
                result.importWouldFail = true;
                if (result.firstBad < 0) result.firstBad = 0;
                Note(0, "main chunk not found: the module reads this chunk to its end and gives no scene");
            } else {
                Chunk(0, 0, 0, true);
            }
            if (length >= 6 && static_cast<uint64_t>(length) < size)
                Note(0, std::to_string(size - static_cast<uint64_t>(length)) +
                            " bytes after the main chunk, never read");
        }
        result.text += std::to_string(result.chunks) + " chunks, " + std::to_string(result.skipped) +
                       " skipped by the module";
        if (result.firstBad >= 0) result.text += ", first bad header at byte " + std::to_string(result.firstBad);
        result.text += "\n";
        return std::move(result);
    }

private:
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); }
    uint32_t U32(size_t at) const {
        return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
               (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
    }
    static std::string Hex(uint16_t id) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(id));
        return buffer;
    }
    static std::string Indent(int depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }
    static std::string Offset(size_t at) {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%10" PRIu64, static_cast<uint64_t>(at));
        return buffer;
    }

    void Line(size_t at, int depth, uint16_t id, const std::string& label, int32_t length, const std::string& rest) {
        ++result.chunks;
        result.text += Offset(at) + "  " + Indent(depth) + Hex(id) + " " + label + " (" + std::to_string(length) +
                       ")" + rest + "\n";
    }
    void Note(int depth, const std::string& text) {
        result.text += std::string(12, ' ') + Indent(depth) + "! " + text + "\n";
    }
    void Bad(size_t at, int depth, const std::string& what, bool moduleReads) {
        std::string text = Offset(at) + "  " + Indent(depth) + "BAD " + what;
        if (result.firstBad < 0) {
            result.firstBad = static_cast<int64_t>(at);
            text += moduleReads ? "  <- first bad header: the import fails here"
                                : "  <- first bad header, inside a chunk the module skips";
        }
        if (moduleReads) result.importWouldFail = true;
        result.text += text + "\n";
    }

    // A zero-terminated string starting at `at`, searched up to `end`.
    std::string String(size_t at, size_t end, size_t& after) const {
        std::string s;
        size_t i = at;
        while (i < end && i < data.size() && data[i] != 0) s += static_cast<char>(data[i++]);
        after = i + 1;
        return s;
    }
    std::string Float(size_t at) const { return FormatFloat(std::bit_cast<float>(U32(at))); }

    // Values of a data chunk worth showing, and a warning when its records
    // run past its end.
    std::string Details(uint16_t parent, uint16_t id, size_t body, size_t end, bool read) {
        const size_t have = end <= data.size() ? end - body : (data.size() > body ? data.size() - body : 0);
        auto count = [&](size_t recordSize, const char* what) {
            if (have < 2) return std::string(" - no count");
            size_t n = U16(body);
            std::string out = " " + std::to_string(n) + " " + what;
            if (2 + n * recordSize > end - body) out += " - records run past the chunk's end";
            return out;
        };
        if (!read) return "";
        switch (id) {
        case 0x0002:
        case 0x3D3E:
            return have >= 4 ? " " + std::to_string(U32(body)) : "";
        case 0x4110: return count(12, "vertices");
        case 0x4140: return count(8, "mapping coordinates");
        case 0x4150: {
            std::string out = " " + std::to_string((end - body) / 4) + " values";
            if (lastFaceCount >= 0 && static_cast<size_t>(lastFaceCount) * 4 > end - body)
                out += " - " + std::to_string(lastFaceCount) + " faces need more";
            return out;
        }
        case 0x4130: {
            size_t after;
            std::string name = String(body, end, after);
            std::string out = " " + QuoteName(name);
            if (after + 2 <= end && after + 2 <= data.size()) {
                size_t n = U16(after);
                out += " " + std::to_string(n) + " faces";
                if (after + 2 + n * 2 > end) out += " - records run past the chunk's end";
            }
            return out;
        }
        case 0xA000:
        case 0xA300: {
            size_t after;
            std::string name = String(body, end, after);
            std::string out = " " + QuoteName(name);
            if (after > end) out += " - name runs past the chunk's end";
            return out;
        }
        default: break;
        }
        if (IsColour(parent) && (id == 0x0011 || id == 0x0012) && have >= 3)
            return " (" + std::to_string(data[body]) + ", " + std::to_string(data[body + 1]) + ", " +
                   std::to_string(data[body + 2]) + ")";
        if (IsColour(parent) && (id == 0x0010 || id == 0x0013) && have >= 12)
            return " (" + Float(body) + ", " + Float(body + 4) + ", " + Float(body + 8) + ")";
        if (IsPercentage(parent) && id == 0x0030 && have >= 2) return " " + std::to_string(U16(body));
        if (IsPercentage(parent) && id == 0x0031 && have >= 4) return " " + Float(body);
        return "";
    }

    // The chunk whose header is at `at`, already checked to fit its parent.
    void Chunk(size_t at, int depth, uint16_t parent, bool parentRead) {
        const uint16_t id = U16(at);
        const auto length = static_cast<int32_t>(U32(at + 2));
        ChunkKind kind = Classify(parent, id);
        const bool read = parentRead && kind.read;
        const size_t end = at + static_cast<size_t>(length);
        std::string rest;
        if (parentRead && !kind.read) {
            ++result.skipped;
            rest += " - skipped by the module";
        }
        const size_t body = at + 6;
        size_t children = end;  // where sub-chunks start; end: none
        switch (kind.body) {
        case Body::Data: rest = Details(parent, id, body, end, read) + rest; break;
        case Body::Children: children = body; break;
        case Body::NameThenChildren: {
            size_t after;
            std::string name = String(body, end, after);
            rest = " " + QuoteName(name) + rest;
            children = after;
            if (after > end) rest += " - name runs past the chunk's end";
            break;
        }
        case Body::FacesThenChildren:
            if (body + 2 <= std::min(end, data.size())) {
                size_t n = U16(body);
                lastFaceCount = static_cast<int64_t>(n);
                rest = " " + std::to_string(n) + " faces" + rest;
                children = body + 2 + n * 8;
                if (children > end) rest += " - records run past the chunk's end";
            }
            break;
        case Body::Light: children = body + 12; break;
        }
        if (end > data.size()) {
            rest += " - the file ends at byte " + std::to_string(data.size());
            // The module's value reads run out of data: in a data chunk, or
            // in the values before the sub-chunks when those fill the chunk
            // (otherwise the walk below meets the end where a header is due).
            if (read && (kind.body == Body::Data || children >= end)) result.importWouldFail = true;
        }
        Line(at, depth, id, kind.label, length, rest);
        if (children < end) Children(children, end, depth + 1, id, read);
    }

    void Children(size_t pos, size_t end, int depth, uint16_t parent, bool read) {
        while (pos < end) {
            if (pos >= data.size()) {
                Bad(pos, depth, "the file ends where a chunk header is due", read);
                return;
            }
            const size_t left = end - pos;
            if (data.size() - pos < 6) {
                Bad(pos, depth,
                    "incomplete header: the file ends " + std::to_string(data.size() - pos) + " bytes after it starts",
                    read);
                return;
            }
            const uint16_t id = U16(pos);
            const auto length = static_cast<int32_t>(U32(pos + 2));
            if (length < 6) {
                Bad(pos, depth, Hex(id) + " length " + std::to_string(length) + ": bad chunk size", read);
                return;
            }
            if (static_cast<uint64_t>(length) > left) {
                Bad(pos, depth,
                    Hex(id) + " length " + std::to_string(length) + ": longer than the " + std::to_string(left) +
                        " bytes left in its parent",
                    read);
                return;
            }
            Chunk(pos, depth, parent, read);
            pos += static_cast<size_t>(length);
        }
    }

    const std::vector<uint8_t>& data;
    ChunkWalk result;
    int64_t lastFaceCount = -1;
};

}  // namespace

ChunkWalk WalkChunks(const std::vector<uint8_t>& data) { return Walker(data).Run(); }
