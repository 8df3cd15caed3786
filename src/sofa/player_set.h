// moravel-hrtf: turns a player's own head-related measurements (a SOFA file) into an HRTF data
// set in the player's HRTF folder (player_hrtf_dir, util/paths.h), where OpenAL Soft finds it and
// the options menu's "3D sound" row offers it from the next start. The program's whole work;
// the executable only hands it its arguments and streams.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace moravel {

// Exit codes: 0 written, 1 the conversion failed (the message names the file and the reason),
// 2 usage errors.
int hrtf_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string hrtf_usage();

// Why `name` cannot name a player's set ("" when it can): empty, a path, "off" (the choice
// without HRTF) or the game's own set's name.
std::string bad_set_name(const std::string& name);

}  // namespace moravel
