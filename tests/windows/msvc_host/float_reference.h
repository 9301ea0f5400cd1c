// The text ruvhost's JSON library makes of one float: the json type of
// host/json_output.cpp (float as its number type), dumped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using ReferenceJson =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

inline std::string ReferenceFloatText(float value) { return ReferenceJson(value).dump(); }
