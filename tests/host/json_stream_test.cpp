// JsonStream (host/json_stream.h) writes the bytes of nlohmann's dump of the
// whole object, whichever way the object is handed over: every member
// whole, every container opened and filled a value at a time, or one array
// streamed among members given whole; compact and at several indents.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/json_stream.h"

namespace {

using nlohmann::json;

void StreamMembers(JsonStream& out, const json& object);

// One value of an array, containers opened and filled a value at a time.
void StreamElement(JsonStream& out, const json& value) {
    if (value.is_array()) {
        out.BeginArray();
        for (const json& element : value) StreamElement(out, element);
        out.End();
    } else if (value.is_object()) {
        out.BeginObject();
        StreamMembers(out, value);
        out.End();
    } else {
        out.Element(value);
    }
}

void StreamMembers(JsonStream& out, const json& object) {
    for (const auto& [key, value] : object.items()) {
        if (value.is_array()) {
            out.BeginArray(key);
            for (const json& element : value) StreamElement(out, element);
            out.End();
        } else if (value.is_object()) {
            out.BeginObject(key);
            StreamMembers(out, value);
            out.End();
        } else {
            out.Member(key, value);
        }
    }
}

std::string Streamed(int indent, const std::function<void(JsonStream&)>& write) {
    std::ostringstream text;
    JsonStream out(text, indent);
    write(out);
    out.End();
    return text.str();
}

TEST(JsonStream, WritesTheBytesOfTheWholeDump) {
    const json documents[] = {
        json::object(),
        {{"only", json::array()}},
        {{"accessors", {{{"count", 3}, {"max", {1.0, 0.9092974066734314, -0.0}}, {"type", "VEC3"}}, {{"count", 0}}}},
         {"asset", {{"generator", "ruvhost"}, {"version", "2.0"}}},
         {"empty", json::object()},
         {"meshes",
          {{{"name", "Caf\u00e9 \"1\"\n"}, {"primitives", {{{"attributes", {{"NORMAL", 1}}}}, json::object()}}}}},
         {"nested", {json::array(), {json::array({1, 2}), json::object()}, nullptr, true, -7, 1e-7, 4294967296u}},
         {"scene", 0}},
    };
    for (const json& document : documents) {
        for (int indent : {-1, 0, 2, 4}) {
            SCOPED_TRACE(document.dump() + " at indent " + std::to_string(indent));
            const std::string expected = document.dump(indent);
            EXPECT_EQ(Streamed(indent,
                               [&](JsonStream& out) {
                                   for (const auto& [key, value] : document.items()) out.Member(key, value);
                               }),
                      expected);
            EXPECT_EQ(Streamed(indent, [&](JsonStream& out) { StreamMembers(out, document); }), expected);
            // Each array member streamed alone, the others given whole.
            for (const auto& [key, value] : document.items()) {
                if (!value.is_array()) continue;
                EXPECT_EQ(Streamed(indent,
                                   [&](JsonStream& out) {
                                       out.MembersAround(document, key, [&](JsonStream& list) {
                                           for (const json& element : value) StreamElement(list, element);
                                       });
                                   }),
                          expected)
                    << key;
            }
        }
    }
    // An array streamed where the object has no such member goes in its
    // place among the keys.
    EXPECT_EQ(Streamed(2,
                       [](JsonStream& out) {
                           out.MembersAround({{"a", 1}, {"z", 2}}, "m", [](JsonStream& list) { list.Element(3); });
                       }),
              json({{"a", 1}, {"m", {3}}, {"z", 2}}).dump(2));
}

// What the whole dump could not have written is refused, not written.
TEST(JsonStream, RefusesWhatTheDumpCannotHold) {
    std::ostringstream text;
    JsonStream out(text, 2);
    out.Member("b", 1);
    EXPECT_THROW(out.Member("a", 2), std::logic_error);  // keys are sorted
    EXPECT_THROW(out.Member("b", 2), std::logic_error);  // and distinct
    EXPECT_THROW(out.Element(3), std::logic_error);      // not in an array
    out.BeginArray("c");
    EXPECT_THROW(out.Member("d", 4), std::logic_error);  // not in an object
    out.End();
    out.End();
    EXPECT_THROW(out.End(), std::logic_error);
}

}  // namespace
