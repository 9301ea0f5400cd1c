// One JSON object written to a stream a piece at a time: members and array
// elements are written as they come, and an object or array among them can
// itself be written a piece at a time, so that a document of hundreds of
// thousands of objects (a glTF of many primitives) never stands in memory
// whole, as value or as text. The bytes are those of nlohmann's
// json::dump(indent) of the whole object: the serializer that dump writes
// with (nlohmann::detail::serializer) writes every value and key here, at
// the indentation the whole dump would give it, and this class writes only
// the brackets, commas and line breaks of the containers it opens, as that
// serializer writes them between the values it holds. An object's keys
// must come in the order the whole object keeps them (nlohmann's objects
// are sorted by key).
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class JsonStream {
public:
    // Opens the outermost object. indent < 0: compact, on one line;
    // otherwise pretty-printed with indent spaces per level (json::dump's
    // argument).
    JsonStream(std::ostream& out_, int indent)
        : out(out_),
          pretty(indent >= 0),
          step(pretty ? static_cast<unsigned>(indent) : 0),
          serializer(nlohmann::detail::output_adapter<char>(out_), ' ') {
        Open(false);
    }

    // In an object: a member whole, or a container to fill.
    void Member(const std::string& key, const nlohmann::json& value) {
        Key(key);
        Dump(value);
    }
    void BeginArray(const std::string& key) {
        Key(key);
        Open(true);
    }
    void BeginObject(const std::string& key) {
        Key(key);
        Open(false);
    }

    // In an array: an element whole, or a container to fill.
    void Element(const nlohmann::json& value) {
        Next(true);
        Dump(value);
    }
    void BeginArray() {
        Next(true);
        Open(true);
    }
    void BeginObject() {
        Next(true);
        Open(false);
    }

    // Closes the innermost container; the last End closes the outermost
    // object, and nothing may follow.
    void End() {
        if (open.empty()) throw std::logic_error("JsonStream: nothing left to close");
        const Container closed = open.back();
        open.pop_back();
        if (pretty && closed.values) {
            out.put('\n');
            Spaces(Depth());
        }
        out.put(closed.array ? ']' : '}');
    }

    // In an object: the members of value, an object, in its order, with the
    // member key's array written by elements(*this) between BeginArray and
    // End, in place of the array value holds there (if any): for an object
    // that the library makes whole but for one long array.
    template <typename Elements>
    void MembersAround(const nlohmann::json& value, const std::string& key, Elements elements) {
        bool written = false;
        auto streamed = [&] {
            BeginArray(key);
            elements(*this);
            End();
            written = true;
        };
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!written && key < it.key()) streamed();
            if (it.key() != key) Member(it.key(), it.value());
        }
        if (!written) streamed();
    }

private:
    struct Container {
        bool array;
        size_t values = 0;
        std::string lastKey;
    };

    unsigned Depth() const { return static_cast<unsigned>(open.size()) * step; }

    void Open(bool array) {
        out.put(array ? '[' : '{');
        open.push_back({array, 0, {}});
    }

    void Key(const std::string& key) {
        Container& c = Next(false);
        if (c.values > 1 && !(c.lastKey < key)) throw std::logic_error("JsonStream: key out of order: " + key);
        c.lastKey = key;
        serializer.dump(nlohmann::json(key), false, false, 0, 0);
        out.write(pretty ? ": " : ":", pretty ? 2 : 1);
    }

    // Before a value of the innermost container (an array or not): a comma
    // unless it is the first, and when pretty a line break and the value's
    // indentation.
    Container& Next(bool array) {
        if (open.empty() || open.back().array != array)
            throw std::logic_error(array ? "JsonStream: an element outside an array"
                                         : "JsonStream: a member outside an object");
        Container& c = open.back();
        if (c.values++) out.put(',');
        if (pretty) {
            out.put('\n');
            Spaces(Depth());
        }
        return c;
    }

    void Dump(const nlohmann::json& value) { serializer.dump(value, pretty, false, step, Depth()); }

    void Spaces(unsigned count) {
        for (unsigned i = 0; i < count; ++i) out.put(' ');
    }

    std::ostream& out;
    const bool pretty;
    const unsigned step;
    nlohmann::detail::serializer<nlohmann::json> serializer;
    std::vector<Container> open;  // the containers being written, outermost first
};
