// What a level builds from a map file, object by object, for comparing two maps by behaviour:
// every built object's applied keys with the values they left and its triggers as parsed. The
// level is built the engine's way on an audio engine that is never opened.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace moravel::test {

// Object name ("room" for the Room, "player" for the Player) -> lines "key = value" and
// "trigger OnEvent: statement", in the order the object holds them. Objects the level does not
// build are listed by their triggers alone, paths by their points.
using BuiltLevel = std::map<std::string, std::vector<std::string>>;

BuiltLevel build_level(const std::filesystem::path& map_file);

}  // namespace moravel::test
