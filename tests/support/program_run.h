// The whole program in the simulator (moravel-sim --program) on the sim fixtures, with its
// console read back from the trace: every say and show record, "say: TEXT" or "show: TEXT", in
// order, beside the records themselves.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/sim_trace.h"
#include "support/temp_dir.h"

namespace moravel::test {

struct ProgramConsole : SimTrace {
    std::vector<std::string> console;

    bool said(const std::string& text) const { return at("say: " + text) >= 0; }
    bool shown(const std::string& text) const { return at("show: " + text) >= 0; }
    // The position of the line in the console, or -1.
    long at(const std::string& line) const {
        auto found = std::find(console.begin(), console.end(), line);
        return found == console.end() ? -1 : static_cast<long>(found - console.begin());
    }
    // The said lines from the first one equal to `from` on (all of them when it is empty).
    std::vector<std::string> said_from(const std::string& from = {}) const {
        std::vector<std::string> lines;
        bool on = from.empty();
        for (const std::string& line : console) {
            if (!line.starts_with("say: ")) continue;
            on = on || line == "say: " + from;
            if (on) lines.push_back(line.substr(5));
        }
        return lines;
    }
};

// Runs the program with `script` (written into `dir`) and the extra arguments.
inline ProgramConsole run_program(const std::filesystem::path& dir, const std::string& script,
                                  std::vector<std::string> extra = {}) {
    const auto data = std::filesystem::path(MORAVEL_FIXTURES) / "sim" / "gamedata";
    const auto hrtf = std::filesystem::path(MORAVEL_BUILD_DIR) / "hrtf";
    std::ofstream(dir / "script.txt") << script;
    std::vector<std::string> args = {"--program",
                                     "--data",
                                     data.string(),
                                     "--hrtf-dir",
                                     hrtf.string(),
                                     "--script",
                                     (dir / "script.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramConsole result{run_sim(args), {}};
    for (const nlohmann::json& record : result.records) {
        if (record.contains("say"))
            result.console.push_back("say: " + record["say"].get<std::string>());
        if (record.contains("show"))
            result.console.push_back("show: " + record["show"].get<std::string>());
    }
    return result;
}

}  // namespace moravel::test
