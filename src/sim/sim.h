// The headless simulator: plays one level (and, when asked, the levels it chains to) exactly as
// the game does, or (program mode) runs the whole program, with input from a script, a virtual
// clock (frame k at run time k / fps) and the binaural mix rendered into memory, and writes a trace
// of everything that happened. Times are seconds: run time since the run began, level time since
// the current level loaded. A run owns its engine, driver, trace and WAV file, and a temporary
// writable root unless given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace moravel {

struct SimOptions {
    std::string level;  // in program mode: empty for the opening menus
    // With `rotate_every`: the levels played after `level`, in turn, then `level` again.
    std::vector<std::string> more_levels;
    // Every this many seconds of run time (0: never), the next level is started, as a player
    // who goes back to the level menu and picks it would.
    double rotate_every = 0.0;
    std::optional<std::filesystem::path> data;    // absent: the program's content folder
    std::optional<std::filesystem::path> script;  // absent: no input
    double until = 60.0;                          // run time at which the run stops
    bool follow = false;                          // go on through the level-end flow
    int fps = 120;
    std::uint32_t seed = 1;
    std::optional<std::filesystem::path> config;    // absent: a fresh folder removed at exit
    std::optional<std::filesystem::path> hrtf_dir;  // absent: the platform's HRTF folder
    std::string trace = "-";                        // "-": standard output
    std::vector<std::string> bus_filters;
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> picture;  // --map: an SVG picture of the run
    // Every this many seconds of run time (0: never), a "stats" record: the OpenAL sources and
    // buffers the engine holds and the process's resident memory in kB, for long runs.
    double stats_every = 0.0;
    // Program mode: the whole program (start-up, menus, frame loop, shutdown) on the virtual
    // clock, with the script's keys, buttons and window close as its hands.
    bool program = false;
    std::optional<std::string> pad;  // program mode: a recognised controller of this name
    // The player's language for the run ("de", "pt_BR"): its catalogues and its spoken lines.
    std::optional<std::string> language;  // absent: English
};

// A command line the simulator cannot use; the message says what is wrong.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr int SIM_EXIT_OK = 0;
inline constexpr int SIM_EXIT_LEVEL = 1;  // no such level, or it failed to load
inline constexpr int SIM_EXIT_USAGE = 2;  // command line or script

// The arguments after the program name. Raises UsageError.
SimOptions parse_sim_arguments(const std::vector<std::string>& args);
std::string sim_usage();

// One run; the trace goes to `out` when it is "-". Messages for people go to `err`.
// Returns the exit code.
int run_simulation(const SimOptions& options, std::ostream& out, std::ostream& err);

struct ScriptEvent;
// The program mode's run, with the script already read; the trace goes to `trace_out`. The exit
// code is the program's (0, or 1 for a level that does not exist or a failure).
int run_program_simulation(const SimOptions& options, const std::vector<ScriptEvent>& script,
                           std::ostream& trace_out, std::ostream& err);

// The whole program: parses the arguments, reports usage errors, runs.
int sim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace moravel
