#include "host/chunk_walk.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>

#include "host/text_format.h"
#include "parse/chunk_kinds.h"

namespace {

using import3ds::ChunkBody;
using import3ds::ChunkPlace;

// Inside a keyframer object node (B002), which the module skips: the node's
// header (the object's name, two flag words and the parent's index) and the
// instance name. Not in the table of kinds, since nothing reads them.
constexpr uint16_t KeyframeObjectNode = 0xB002;
constexpr uint16_t KeyframeNodeHeader = 0xB010;
constexpr uint16_t KeyframeInstanceName = 0xB011;

// What the module makes of a chunk, from the table of chunk kinds.
struct Kind {
    std::string label;
    ChunkBody body = ChunkBody::Data;
    bool read = false;                    // the module reads it (in this place)
    ChunkPlace opens = ChunkPlace::None;  // where its children stand
    const char* notRead = " - not read";  // the mark of a chunk the module skips
};

// What the module makes of id directly inside a chunk that opens place.
Kind Classify(ChunkPlace place, uint16_t id) {
    if (const import3ds::ChunkKind* kind = import3ds::FindReadKind(place, id))
        return {kind->label, kind->body, true, kind->opens};
    // Not read by the module. Every kind of the table is named; the kinds it
    // never reads anywhere have their insides shown, so that a reader sees
    // what the host never gets.
    const import3ds::ChunkKind* known = import3ds::FindAnyKind(id);
    if (!known) return Kind{"unknown"};
    Kind kind{known->label};
    if (known->in == ChunkPlace::Skipped)
        kind.body = known->body;
    else
        kind.notRead = " - not read here";  // a kind the module reads elsewhere
    return kind;
}

class Walker {
public:
    // The deepest chunks listed; the main chunk is at depth 0.
    static constexpr int MaxDepth = ChunkWalkMaxDepth;

    explicit Walker(const std::vector<uint8_t>& bytes) : data(bytes) {}

    ChunkWalk Run() {
        const size_t size = data.size();
        if (size < 6) {
            Bad(0, 0, "incomplete header: the file has " + std::to_string(size) + " bytes", true);
            if (size == 0)
                Fail("empty file");
            else if (size >= 2 && U16(0) == import3ds::ChunkMain)
                Fail("truncated: the file ends at byte " + std::to_string(size) + ", inside the main chunk's header");
            else
                Fail("not a 3DS file: " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                     ", too few for a chunk header");
        } else {
            uint16_t id = U16(0);
            int32_t length = static_cast<int32_t>(U32(2));
            if (id != import3ds::ChunkMain) Fail("not a 3DS file: first chunk is " + Hex(id));
            if (length < 6) {
                Bad(0, 0, Hex(id) + " length " + std::to_string(length) + ": bad chunk size", true);
                Fail("bad chunk at byte 0: " + Hex(id) + " declares " + std::to_string(length) +
                     " bytes, less than its 6-byte header");
            } else if (id != import3ds::ChunkMain) {
                Line(0, 0, id, "not a 3DS main chunk", length, "");
                if (result.firstBad < 0) result.firstBad = 0;
                Note(0, "main chunk not found: the module reads this chunk to its end and gives no scene");
            } else {
                Chunk(0, 0, ChunkPlace::File, true);
            }
            if (length >= 6 && static_cast<uint64_t>(length) < size)
                Note(0,
                     std::to_string(size - static_cast<uint64_t>(length)) + " bytes after the main chunk, never read");
        }
        result.text +=
            std::to_string(result.chunks) + " chunks, " + std::to_string(result.skipped) + " not read by the module";
        if (result.firstBad >= 0) result.text += ", first bad header at byte " + std::to_string(result.firstBad);
        result.text += "\n";
        if (result.importWouldFail) result.text += "import fails: " + result.failure + "\n";
        return std::move(result);
    }

private:
    // A chunk whose header has been read and whose end is not yet reached.
    struct Open {
        size_t at = 0;
        uint16_t id = 0;
        int32_t length = 0;
        std::string label;
    };

    static std::string Describe(const Open& chunk) {
        return "chunk " + Hex(chunk.id) + " (" + chunk.label + ") that declares " + std::to_string(chunk.length) +
               " bytes";
    }
    // The innermost chunk that holds `at`.
    std::string Around() const {
        if (open.empty()) return "the file";
        return Describe(open.back());
    }
    // The first reason the import fails is the one it fails for.
    void Fail(const std::string& reason) {
        result.importWouldFail = true;
        if (result.failure.empty()) result.failure = reason;
    }
    // The file ends inside what the module reads.
    void FailTruncated(const std::string& where) {
        Fail("truncated: the file ends at byte " + std::to_string(data.size()) + ", " + where);
    }
    // Values the module reads that do not fit their chunk: it fails there.
    void FailRecords(size_t at, uint16_t id, const std::string& label, const std::string& what) {
        Fail("bad chunk at byte " + std::to_string(at) + ": " + Hex(id) + " (" + label + ") " + what);
    }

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
        result.text += Offset(at) + "  " + Indent(depth) + Hex(id) + " " + label + " (" + std::to_string(length) + ")" +
                       rest + "\n";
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
    // A fixed-size value that its chunk cannot hold: the module skips the
    // chunk unread.
    static std::string TooShort(int valueBytes) {
        return " - too short for its " + std::to_string(valueBytes) + "-byte value, not read";
    }

    // Values of a data chunk worth showing, and a warning when its records
    // run past its end.
    std::string Details(uint16_t id, const std::string& label, size_t body, size_t end, bool read) {
        const size_t have = end <= data.size() ? end - body : (data.size() > body ? data.size() - body : 0);
        const size_t at = body - 6;
        auto count = [&](size_t recordSize, const char* what) {
            if (end - body < 2) {
                // The module reads the count anyway, from what follows.
                FailRecords(at, id, label, "has no room for its count: the module reads it past the chunk's end");
                return std::string(" - no count");
            }
            if (have < 2) return std::string(" - no count");
            size_t n = U16(body);
            std::string out = " " + std::to_string(n) + " " + what;
            if (2 + n * recordSize > end - body) {
                out += " - records run past the chunk's end";
                FailRecords(at, id, label,
                            "announces " + std::to_string(n) + " " + what + ", more than its " +
                                std::to_string(end - body) + " bytes hold");
            }
            return out;
        };
        // Only kinds the module reads here: each id names one kind of the
        // table, in its one place.
        if (!read) return "";
        switch (id) {
        case import3ds::ChunkVersion:
        case import3ds::ChunkMeshVersion:
            if (end - body < 4) return TooShort(4);
            return have >= 4 ? " " + std::to_string(U32(body)) : "";
        case import3ds::ChunkVertices: return count(12, "vertices");
        case import3ds::ChunkMappingCoords: return count(8, "mapping coordinates");
        case import3ds::ChunkSmoothingGroups: {
            std::string out = " " + std::to_string((end - body) / 4) + " values";
            if (lastFaceCount >= 0 && static_cast<size_t>(lastFaceCount) * 4 > end - body) {
                out += " - " + std::to_string(lastFaceCount) + " faces need more";
                FailRecords(at, id, label,
                            "holds " + std::to_string((end - body) / 4) + " values for " +
                                std::to_string(lastFaceCount) + " faces");
            }
            return out;
        }
        case import3ds::ChunkFaceMaterial: {
            size_t after;
            std::string name = String(body, end, after);
            if (!result.objects.empty()) result.objects.back().faceMaterials.push_back(name);
            // The module looks the name up as it reads it.
            if (auto bound = boundMaterials.find(name); bound != boundMaterials.end())
                result.materials[bound->second].used = true;
            std::string out = " " + QuoteName(name);
            if (after > end) {
                out += " - name runs past the chunk's end";
                FailRecords(at, id, label, "holds a name that runs past its end");
            } else if (after + 2 > end) {
                out += " - no count";
                FailRecords(at, id, label, "has no room for its face count: the module reads it past the chunk's end");
            } else if (after + 2 <= data.size()) {
                size_t n = U16(after);
                out += " " + std::to_string(n) + " faces";
                if (after + 2 + n * 2 > end) {
                    out += " - records run past the chunk's end";
                    FailRecords(at, id, label,
                                "lists " + std::to_string(n) + " faces, more than its " + std::to_string(end - body) +
                                    " bytes hold");
                }
            }
            return out;
        }
        case import3ds::ChunkMaterialName:
        case import3ds::ChunkMapFilename: {
            size_t after;
            std::string name = String(body, end, after);
            if (id == import3ds::ChunkMaterialName && !result.materials.empty()) {
                // The material is bound to the name from here on (a later
                // material of the name takes it over), and takes the name.
                boundMaterials[name] = result.materials.size() - 1;
                result.materials.back().name = name;
                result.materials.back().named = true;
            }
            std::string out = " " + QuoteName(name);
            if (after > end) {
                out += " - name runs past the chunk's end";
                FailRecords(at, id, label, "holds a name that runs past its end");
            }
            return out;
        }
        case import3ds::ChunkColourBytes:
        case import3ds::ChunkColourBytesGamma:
            if (end - body < 3) return TooShort(3);
            if (have < 3) return "";
            return " (" + std::to_string(data[body]) + ", " + std::to_string(data[body + 1]) + ", " +
                   std::to_string(data[body + 2]) + ")";
        case import3ds::ChunkColourFloat:
        case import3ds::ChunkColourFloatGamma:
            if (end - body < 12) return TooShort(12);
            if (have < 12) return "";
            return " (" + Float(body) + ", " + Float(body + 4) + ", " + Float(body + 8) + ")";
        case import3ds::ChunkPercentInt:
            if (end - body < 2) return TooShort(2);
            return have >= 2 ? " " + std::to_string(U16(body)) : "";
        case import3ds::ChunkPercentFloat:
            if (end - body < 4) return TooShort(4);
            return have >= 4 ? " " + Float(body) : "";
        default: break;
        }
        return "";
    }

    // The chunk whose header is at `at`, already checked to fit its parent.
    void Chunk(size_t at, int depth, ChunkPlace place, bool parentRead) {
        const uint16_t id = U16(at);
        const auto length = static_cast<int32_t>(U32(at + 2));
        const Kind kind = Classify(place, id);
        const bool read = parentRead && kind.read;
        const size_t end = at + static_cast<size_t>(length);
        std::string rest;
        if (parentRead && !kind.read) {
            ++result.skipped;
            rest += kind.notRead;
        }
        if (parentRead) NoteObjectsAndMaterials(at, id, read, open.empty() ? 0 : open.back().id);
        const size_t body = at + 6;
        const uint16_t parentId = open.empty() ? 0 : open.back().id;
        size_t children = end;  // where sub-chunks start; end: none
        switch (kind.body) {
        case ChunkBody::Data: rest = Details(id, kind.label, body, end, read) + rest; break;
        case ChunkBody::Children: children = body; break;
        case ChunkBody::NameThenChildren: {
            size_t after;
            std::string name = String(body, end, after);
            rest = " " + QuoteName(name) + rest;
            children = after;
            if (after > end) {
                rest += " - name runs past the chunk's end";
                if (read) FailRecords(at, id, kind.label, "holds a name that runs past its end");
            }
            if (read && id == import3ds::ChunkObject) result.objects.push_back({name, {}});
            break;
        }
        case ChunkBody::FacesThenChildren:
            if (end - body < 2) {
                rest = " - no count" + rest;
                if (read)
                    FailRecords(at, id, kind.label,
                                "has no room for its face count: the module reads it past the chunk's end");
            } else if (body + 2 <= data.size()) {
                size_t n = U16(body);
                lastFaceCount = static_cast<int64_t>(n);
                rest = " " + std::to_string(n) + " faces" + rest;
                children = body + 2 + n * 8;
                if (children > end) {
                    rest += " - records run past the chunk's end";
                    if (read)
                        FailRecords(at, id, kind.label,
                                    "announces " + std::to_string(n) + " faces, more than its " +
                                        std::to_string(end - body) + " bytes hold");
                }
            }
            break;
        case ChunkBody::PositionThenChildren: children = body + 12; break;
        }
        if (!read) rest = Keyframe(id, parentId, body, end) + rest;
        const Open self{at, id, length, kind.label};
        if (end > data.size()) {
            rest += " - the file ends at byte " + std::to_string(data.size());
            // The module's value reads run out of data: in a data chunk, or
            // in the values before the sub-chunks when those fill the chunk
            // (otherwise the walk below meets the end where a header is due).
            if (read && (kind.body == ChunkBody::Data || children >= end)) FailTruncated("inside " + Describe(self));
        }
        Line(at, depth, id, kind.label, length, rest);
        if (children < end && depth + 1 > MaxDepth) {
            // Only chunks the module skips nest this deep (what it reads
            // nests a few levels): their insides are not walked, which keeps
            // the listing, whose lines are indented by depth, in proportion
            // to the file, and the walk's own nesting bounded.
            Note(depth + 1,
                 "nested deeper than " + std::to_string(MaxDepth) + " levels: the chunks inside are not listed");
        } else if (children < end) {
            open.push_back(self);
            Children(children, end, depth + 1, kind.opens, read);
            open.pop_back();
        }
        // The deepest chunk that the end of the file cuts short comes back
        // first.
        if (end > data.size() && !cutShort) cutShort = self;
    }

    // What a chunk directly inside a chunk the module reads tells of the
    // scene: the material blocks the module reads, and what an object
    // holds (a triangle mesh, a light, a camera).
    void NoteObjectsAndMaterials(size_t at, uint16_t id, bool read, uint16_t parentId) {
        if (read && id == import3ds::ChunkMaterial) result.materials.push_back({at, {}, false, false});
        if (parentId != import3ds::ChunkObject || result.objects.empty()) return;
        WalkedObject& object = result.objects.back();
        if (read && id == import3ds::ChunkTriangleMesh) object.triangleMesh = true;
        if (id == import3ds::ChunkLight) object.light = true;
        if (id == import3ds::ChunkCamera) object.camera = true;
    }

    // A keyframer object node and what it names: the object it places,
    // its parent and its instance name. Returns the values to show.
    std::string Keyframe(uint16_t id, uint16_t parentId, size_t body, size_t end) {
        if (parentId == import3ds::ChunkKeyframer) {
            // Other nodes place cameras, lights and their targets.
            inObjectNode = id == KeyframeObjectNode;
            if (inObjectNode) result.keyframeNodes.emplace_back();
            return "";
        }
        if (parentId != KeyframeObjectNode || !inObjectNode || result.keyframeNodes.empty()) return "";
        KeyframeNode& node = result.keyframeNodes.back();
        size_t after;
        if (id == KeyframeNodeHeader) {
            node.object = String(body, end, after);
            // Two flag words, then the parent's index (FFFF: none).
            if (after + 6 <= end && after + 6 <= data.size()) {
                uint16_t parent = U16(after + 4);
                node.parent = parent == 0xFFFF ? -1 : parent;
            }
            return " " + QuoteName(node.object);
        }
        if (id == KeyframeInstanceName) {
            node.instance = String(body, end, after);
            return " " + QuoteName(node.instance);
        }
        return "";
    }

    void Children(size_t pos, size_t end, int depth, ChunkPlace place, bool read) {
        while (pos < end) {
            if (pos >= data.size()) {
                // A chunk before this one may reach past the end of the
                // file: the walk stops at the end, not where that chunk
                // would end.
                Bad(data.size(), depth, "the file ends where a chunk header is due", read);
                if (read) FailTruncated("inside " + (cutShort ? Describe(*cutShort) : Around()));
                return;
            }
            const size_t left = end - pos;
            if (data.size() - pos < 6) {
                Bad(pos, depth,
                    "incomplete header: the file ends " + std::to_string(data.size() - pos) + " bytes after it starts",
                    read);
                if (read)
                    FailTruncated(std::to_string(data.size() - pos) + " bytes into a chunk header, inside " + Around());
                return;
            }
            const uint16_t id = U16(pos);
            const auto length = static_cast<int32_t>(U32(pos + 2));
            if (length < 6) {
                Bad(pos, depth, Hex(id) + " length " + std::to_string(length) + ": bad chunk size", read);
                if (read)
                    Fail("bad chunk at byte " + std::to_string(pos) + ": " + Hex(id) + " declares " +
                         std::to_string(length) + " bytes, less than its 6-byte header, inside " + Around());
                return;
            }
            if (static_cast<uint64_t>(length) > left) {
                Bad(pos, depth,
                    Hex(id) + " length " + std::to_string(length) + ": longer than the " + std::to_string(left) +
                        " bytes left in its parent",
                    read);
                if (read)
                    Fail("bad chunk at byte " + std::to_string(pos) + ": " + Hex(id) + " (" +
                         Classify(place, id).label + ") declares " + std::to_string(length) + " bytes, more than the " +
                         std::to_string(left) + " left in " + Around());
                return;
            }
            Chunk(pos, depth, place, read);
            pos += static_cast<size_t>(length);
        }
    }

    const std::vector<uint8_t>& data;
    ChunkWalk result;
    int64_t lastFaceCount = -1;
    std::vector<Open> open;        // the chunks around the one being walked
    std::optional<Open> cutShort;  // the deepest chunk that reaches past the file's end
    bool inObjectNode = false;     // the last keyframer node opened places an object
    // Each material name to the material block it is bound to, as the
    // module's library binds them.
    std::map<std::string, size_t> boundMaterials;
};

}  // namespace

ChunkWalk WalkChunks(const std::vector<uint8_t>& data) { return Walker(data).Run(); }
