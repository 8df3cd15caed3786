// moravel-sim run as a child process to its end, bounded (its whole process group is killed past
// the limit), with its trace and standard error written into a folder of the test's own.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "util/sysaudio.h"

namespace moravel::test {

struct SimChild {
    CommandOutcome outcome;
    int code = -1;
    std::string errors;
    std::vector<std::string> trace;  // the trace's lines, one JSON record each
};

// Plays `level` of the game data `data` with `script` up to `until` seconds, the extra arguments
// added; `tag` names this run's files in `folder`.
inline SimChild run_sim_child(const std::filesystem::path& folder, const std::string& tag,
                              const std::filesystem::path& data, const std::string& level,
                              const std::filesystem::path& script, double until,
                              const std::vector<std::string>& extra, double limit_seconds) {
    const std::filesystem::path sim = std::filesystem::path(MORAVEL_BUILD_DIR) / "moravel-sim";
    const std::filesystem::path hrtf = std::filesystem::path(MORAVEL_BUILD_DIR) / "hrtf";
    const std::filesystem::path trace = folder / ("trace_" + tag + ".jsonl");
    const std::filesystem::path errors = folder / ("stderr_" + tag + ".txt");
    std::string command = "exec '" + sim.string() + "' --data '" + data.string() +
                          "' --hrtf-dir '" + hrtf.string() + "' --script '" + script.string() +
                          "' --until " + std::to_string(until) + " --trace '" + trace.string() +
                          "'";
    for (const auto& arg : extra) command += " '" + arg + "'";
    command += " " + level + " 2>'" + errors.string() + "'";
    SimChild run;
    run.outcome = run_command("/bin/sh", {"-c", command}, limit_seconds);
    run.code = run.outcome.exit_status.value_or(-1);
    run.errors = read_text(errors);
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) run.trace.push_back(line);
    return run;
}

}  // namespace moravel::test
