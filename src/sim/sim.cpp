/*
 * Runs a level, or a chain of levels, without a player at a fixed frame rate and writes what
 * happens as a JSON-lines trace, with optional WAV and picture output. `sim_main` answers help and
 * version, `parse_sim_arguments` builds `SimOptions`, and `run_simulation` loads the script, opens
 * the trace stream and hands over either to the program simulation or to `Simulation`.
 * `Simulation::run` opens the engine and game once, then steps frames. Each frame renders the
 * audio of the interval just ended, feeds due script events to the play frame and handles level
 * ends. Records are stamped with the bus clock when a level has a bus, else with the level clock.
 */
#include "sim/sim.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "assets/tiled.h"
#include "audio/bank.h"
#include "audio/engine.h"
#include "core/messages.h"
#include "entities/player.h"
#include "game/game.h"
#include "game/progression.h"
#include "play/frame.h"
#include "save/progress.h"
#include "shell/menu.h"
#include "sim/sim_picture.h"
#include "sim/sim_root.h"
#include "sim/sim_script.h"
#include "sim/sim_trace.h"
#include "sim/sim_wav.h"
#include "util/config_file.h"
#include "util/host.h"
#include "util/language.h"
#include "util/paths.h"
#include "util/settings.h"
#include "util/version.h"
#include "world/level.h"

namespace moravel {

namespace {

constexpr int MAX_FPS = 1000;

std::string take_value(const std::vector<std::string>& args, std::size_t& i) {
    // Leaves i on the value, so the caller's loop skips it; an option given as the last argument
    // has no value and fails.
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
}

double read_seconds(const std::string& option, const std::string& text) {
    auto value = parse_number(text);
    // Rejects unparsable, infinite, NaN and negative values. A value of 0 is allowed, and for
    // --rotate and --stats it turns the feature off.
    if (!value || !std::isfinite(*value) || *value < 0.0) {
        throw UsageError(option + " needs a number of seconds, not '" + text + "'");
    }
    return *value;
}

long long read_whole(const std::string& option, const std::string& text, long long low,
                     long long high) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // `end` must sit on the terminator, so "60x" fails. `errno` catches values strtoll clamps to
    // its range, and empty text is checked directly since strtoll gives 0 for it.
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw UsageError(option + " needs a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

// A map file in a data tree's Exports/Moravel (as the map editor names it) stands for its level,
// in its tree.
std::string level_argument(SimOptions& options, const std::string& arg) {
    if (!arg.ends_with(".json")) return arg;
    auto level = level_in_data_tree(arg);
    if (!level)
        throw UsageError(arg + " is not a map in the Exports/Moravel folder of a data tree");
    // Each map argument sets the data tree, so among --data and map arguments the last one given
    // decides the tree for the whole run.
    options.data = level->data;
    return level->stem;
}

// {"trigger": statement, "object": name, "event": "OnEnter", "at": [x, y]}
nlohmann::ordered_json trigger_record(const MessageBus::FiredTrigger& fired) {
    nlohmann::ordered_json record;
    record["trigger"] = fired.statement;
    record["object"] = fired.host;
    record["event"] = fired.event;
    record["at"] = nlohmann::ordered_json::array({fired.position.x, fired.position.y});
    return record;
}

class Simulation {
  public:
    // `options_` is kept by reference, so the caller's `SimOptions` must outlive the simulation.
    Simulation(const SimOptions& options, std::vector<ScriptEvent> script, std::ostream& trace_out,
               std::ostream& err)
        : options_(options),
          script_(std::move(script)),
          err_(err),
          trace_(trace_out, options.bus_filters) {}

    int run();

  private:
    void open();
    bool start_level(const std::string& stem, bool unlock);
    // True when the run goes on with another level.
    bool level_end();
    std::vector<InputEvent> events_until(double run_time);
    void render_interval();
    double run_time(long long frame) const { return static_cast<double>(frame) / options_.fps; }
    // Frames since the latest load, so this clock restarts at 0 with each level: frame 90 after a
    // load at frame 0 is 1.5 s at 60 fps.
    double level_now() const { return run_time(frame_ - load_frame_); }
    // Falls back to the level clock when there is no game or bus yet, so observers that fire
    // inside `open()` can still stamp their records.
    double bus_now() const { return game_ && game_->bus() ? game_->bus()->now : level_now(); }
    void write_end();
    void write_stats();

    const SimOptions& options_;
    std::vector<ScriptEvent> script_;
    // Index of the first script event not yet turned into input.
    std::size_t next_event_ = 0;
    std::ostream& err_;
    TraceWriter trace_;
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<GameProgress> progress_;
    std::unique_ptr<RandomSource> random_;
    std::unique_ptr<Game> game_;
    std::unique_ptr<PlayFrame> frame_unit_;
    // The script's actions still down, the frame's view of the turn keys.
    HeldActions held_;

    std::unique_ptr<WavWriter> wav_;
    std::unique_ptr<RunPicture> picture_;
    // `frame_` is the run's frame counter, `load_frame_` the frame of the latest level load, and
    // `samples_rendered_` the running total of samples asked of the engine.
    long long frame_ = 0;
    long long load_frame_ = 0;
    long long samples_rendered_ = 0;
};

void Simulation::open() {
    AudioEngineOptions audio;
    audio.hrtf_dir = options_.hrtf_dir ? *options_.hrtf_dir : hrtf_dir();
    audio.audio_config = config_file_path("audio.json");
    // What passes quietly for the player is written for the designer as a "note" record.
    audio.note_observer = [this](const std::string& text) {
        trace_.record(bus_now(), "note", text);
    };
    engine_ = std::make_unique<AudioEngine>(audio);
    // The observers are attached only after the open, so whatever the open does itself is not
    // traced as sound or voice events.
    engine_->open(/*hrtf_required=*/true, /*loopback=*/true);
    engine_->sound_observer = [this](const Sound& sound, std::string_view event) {
        trace_.sound(bus_now(), std::string(event), sound);
    };
    engine_->voices().observer = [this](const Sound& sound, std::string_view change) {
        trace_.voice(bus_now(), change, sound);
    };
    settings_ = std::make_unique<Settings>(std::nullopt, engine_->note_observer);
    apply_kind_volumes(*settings_, *engine_);
    progress_ = std::make_unique<GameProgress>(config_folder());
    random_ = std::make_unique<RandomSource>(options_.seed);
    std::filesystem::path data = options_.data ? *options_.data : game_data_dir();
    // `Game` borrows the engine, progress and random source; `run()` destroys it before closing
    // the engine.
    game_ = std::make_unique<Game>(*engine_, data, progress_.get(), random_.get());
    frame_unit_ = std::make_unique<PlayFrame>(*game_, *settings_);
    if (options_.picture) picture_ = std::make_unique<RunPicture>();
    auto observer = [this](double t, const std::string& name, const Params& params) {
        trace_.bus(t, name, params);
        if (picture_) picture_->bus(t, name, params);
    };
    // One observer feeds both the trace and the picture, so both see every bus delivery in the
    // same order.
    game_->bus_observer = observer;
    game_->trigger_observer = [this](double t, const MessageBus::FiredTrigger& fired) {
        trace_.record(t, trigger_record(fired));
        if (picture_) picture_->trigger_fired(t, fired);
    };
    if (options_.wav) wav_ = std::make_unique<WavWriter>(*options_.wav, engine_->sample_rate());
}

bool Simulation::start_level(const std::string& stem, bool unlock) {
    // Set before the load so that `level_now` reads 0 for anything the load itself stamps.
    load_frame_ = frame_;
    // What the load itself does is traced right after the level's "loaded" record.
    trace_.hold();
    if (picture_) picture_->begin_level();
    try {
        moravel::start_level(*game_, stem, unlock);
    } catch (const std::exception& error) {
        // A failed load's held records are dropped, the error goes to `err_`, and the caller
        // decides whether the run ends.
        trace_.discard();
        err_ << error.what() << '\n';
        return false;
    }
    // The run starts over with nothing held; the ups go to no one, as the new level's frame
    // never saw the downs.
    std::vector<InputEvent> let_go;
    // Releasing into a scratch list clears `held_` without delivering the key-ups to anyone.
    release_held(held_, 0.0, let_go);
    nlohmann::ordered_json fields;
    fields["level"] = "loaded";
    fields["name"] = stem;
    // The load's place on the run clock; the record itself is stamped 0 on the level clock.
    fields["at"] = run_time(frame_);
    trace_.release(0.0, fields);
    if (picture_) picture_->level_loaded(*game_->level());
    return true;
}

std::vector<InputEvent> Simulation::events_until(double until) {
    std::vector<InputEvent> events;
    // Script times are run times; subtracting the load's run time gives level times. For example,
    // a key at 12.5 s after a load at 10 s arrives as 2.5.
    double load_time = run_time(load_frame_);
    // Events are taken in script order, and the first one later than `until` stops the scan.
    while (next_event_ < script_.size() && script_[next_event_].time <= until) {
        const ScriptEvent& event = script_[next_event_++];
        add_events({event.action}, event.phase == "down", event.time - load_time, held_, events);
    }
    return events;
}

// The samples of the interval since the previous frame, counted from the start of the run so
// that rounding never drifts.
void Simulation::render_interval() {
    long long rate = engine_->sample_rate();
    // The target is rounded from the run's start. At 44100 Hz and 1000 fps, frame 4 gives 176 and
    // frame 5 gives 221, so frames take 44 or 45 samples and the total never drifts. Frame 0 gives
    // 0, so the first call renders nothing.
    long long target = (frame_ * rate + options_.fps / 2) / options_.fps;
    int count = static_cast<int>(target - samples_rendered_);
    samples_rendered_ = target;
    if (count <= 0) return;
    std::vector<float> block = engine_->render(count);
    // Blocks are written in frame order, so the WAV holds the run's audio from its start.
    if (wav_) wav_->write(block);
}

bool Simulation::level_end() {
    const LevelEnding ending = level_ending(*game_);
    // The ending is recorded in progress and traced whether or not the run follows on.
    record_level_ending(*progress_, ending);
    trace_.record(bus_now(), level_finished_record(ending));
    if (!options_.follow) return false;
    // Following plays what the level-end menu offers first.
    switch (ending.outcome) {
        case LevelOutcome::failed:
            // A failed level is played again without unlocking.
            return start_level(ending.stem, /*unlock=*/false);
        case LevelOutcome::game_complete:
            return false;
        case LevelOutcome::completed:
            break;
    }
    // Without a successor to go on to, the menu offers "Play this level again" first.
    if (!ending.next) return start_level(ending.stem, /*unlock=*/false);
    // Only a successor is started with unlock set.
    return start_level(*ending.next, /*unlock=*/true);
}

void Simulation::write_stats() {
    nlohmann::ordered_json stats;
    stats["run"] = run_time(frame_);
    // Engine counts go into every stats record so they can be compared across a long run.
    stats["sources"] = engine_->source_count();
    stats["sources_free"] = engine_->free_source_count();
    stats["buffers"] = engine_->cached_buffer_count();
    stats["live_sounds"] = game_->bank() ? game_->bank()->live_sounds().size() : 0;
    // The memory field is left out when `resident_memory_kb` gives nothing.
    if (auto kb = resident_memory_kb()) stats["rss_kb"] = *kb;
    trace_.record(bus_now(), "stats", stats);
}

void Simulation::write_end() {
    nlohmann::ordered_json end;
    end["level"] = game_->level_name;
    end["frames"] = frame_;
    const Player* player = game_->level() ? game_->level()->player() : nullptr;
    if (player != nullptr) {
        nlohmann::ordered_json p;
        p["x"] = player->position.x;
        p["y"] = player->position.y;
        p["bearing"] = player->bearing_degrees();
        p["state"] = player->state_name();
        p["bpm"] = player->walk_bpm;
        end["player"] = p;
    } else {
        end["player"] = nullptr;
    }
    // The end record is the last line: the teardown that follows is not part of the run.
    engine_->sound_observer = nullptr;
    engine_->voices().observer = nullptr;
    engine_->note_observer = nullptr;
    trace_.record(bus_now(), "end", end);
}

int Simulation::run() {
    // `root` lives until `run` returns, across the open, every level and the teardown.
    RunRoot root(options_.config);
    open();
    std::vector<std::string> levels = {options_.level};
    levels.insert(levels.end(), options_.more_levels.begin(), options_.more_levels.end());
    for (const std::string& stem : levels) {
        // Every named level is checked before the first one starts, so a wrong name later in the
        // list fails at once rather than at its turn in the rotation.
        if (!game_->has_level(stem)) {
            err_ << "There is no level called " << stem << ".\n";
            return SIM_EXIT_LEVEL;
        }
    }
    int status = SIM_EXIT_OK;
    if (!start_level(options_.level, /*unlock=*/true)) {
        status = SIM_EXIT_LEVEL;
    } else {
        FrameHooks hooks;
        // Toggles the pause directly and traces "paused" or "resumed"; the hook answers with a
        // default `PauseOutcome`.
        hooks.pause = [this] {
            Level& level = *game_->level();
            bool pausing = !level.paused();
            if (pausing) {
                level.pause();
            } else {
                level.resume(level_now());
            }
            trace_.record(bus_now(), "level", pausing ? "paused" : "resumed");
            return PauseOutcome{};
        };
        hooks.skipped = [this](bool taken) { trace_.record(bus_now(), "skip", taken); };
        hooks.volume_changed = [this](double db) { trace_.record(bus_now(), "volume_db", db); };
        hooks.say = [this](const std::string& line) { trace_.record(bus_now(), "say", line); };
        const double dt = 1.0 / options_.fps;
        const auto rotate_frames =
            static_cast<long long>(std::llround(options_.rotate_every * options_.fps));
        std::size_t level_index = 0;
        const auto stats_frames =
            static_cast<long long>(std::llround(options_.stats_every * options_.fps));
        const auto last_frame =
            static_cast<long long>(std::floor(options_.until * options_.fps + 1e-9));
        for (frame_ = 0; frame_ <= last_frame; ++frame_) {
            // Audio is rendered first, covering the interval that ended at this frame, before this
            // frame's input is applied.
            render_interval();
            if (rotate_frames > 0 && frame_ > 0 && frame_ % rotate_frames == 0) {
                // The index wraps, so rotation cycles through the levels until the run ends; a
                // failed load ends the loop.
                level_index = (level_index + 1) % levels.size();
                if (!start_level(levels[level_index], /*unlock=*/true)) break;
            }
            auto events = events_until(run_time(frame_));
            // The first frame gets a dt of 0, since no time has passed yet.
            FrameResult result = frame_unit_->run(events, frame_ == 0 ? 0.0 : dt, level_now(),
                                                  hooks, turn_controls(held_));
            if (stats_frames > 0 && frame_ % stats_frames == 0) write_stats();
            if (picture_ && game_->level()) picture_->frame(bus_now(), *game_->level());
            // `level_end` returns true only when it started another level; otherwise a run without
            // rotation stops here.
            if (result.finished && !level_end()) {
                // A rotating run goes back to the level menu and picks the next level.
                if (rotate_frames == 0) break;
                level_index = (level_index + 1) % levels.size();
                if (!start_level(levels[level_index], /*unlock=*/true)) break;
            }
        }
        // After a full loop `frame_` is one past `last_frame`; clamping makes "frames" in the end
        // record name the last frame run.
        if (frame_ > last_frame) frame_ = last_frame;
        if (!game_->level())
            status = SIM_EXIT_LEVEL;  // a chained level failed to load
        else
            write_end();
    }
    if (picture_) {
        picture_->finish(game_->level());
        picture_->write(*options_.picture);
    }
    // The game goes first while the engine it borrows is still open, and the WAV file is closed
    // after its last block and before the engine.
    game_.reset();
    if (wav_) wav_->close();
    engine_->close();
    return status;
}

}  // namespace

SimOptions parse_sim_arguments(const std::vector<std::string>& args) {
    SimOptions options;
    bool have_level = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--data") {
            options.data = take_value(args, i);
        } else if (arg == "--script") {
            options.script = take_value(args, i);
        } else if (arg == "--until") {
            options.until = read_seconds(arg, take_value(args, i));
        } else if (arg == "--follow") {
            options.follow = true;
        } else if (arg == "--fps") {
            // --fps is bounded to 1..`MAX_FPS`, so the divisions by fps in the frame clock never
            // see zero.
            options.fps = static_cast<int>(read_whole(arg, take_value(args, i), 1, MAX_FPS));
        } else if (arg == "--seed") {
            // The seed takes the full unsigned 32-bit range, read through long long so 4294967295
            // fits before the cast.
            options.seed =
                static_cast<std::uint32_t>(read_whole(arg, take_value(args, i), 0, 0xffffffffLL));
        } else if (arg == "--config") {
            options.config = take_value(args, i);
        } else if (arg == "--hrtf-dir") {
            options.hrtf_dir = take_value(args, i);
        } else if (arg == "--trace") {
            options.trace = take_value(args, i);
        } else if (arg == "--bus-filter") {
            options.bus_filters.push_back(take_value(args, i));
        } else if (arg == "--wav") {
            options.wav = take_value(args, i);
        } else if (arg == "--map") {
            options.picture = take_value(args, i);
        } else if (arg == "--rotate") {
            options.rotate_every = read_seconds(arg, take_value(args, i));
        } else if (arg == "--stats") {
            options.stats_every = read_seconds(arg, take_value(args, i));
        } else if (arg == "--program") {
            options.program = true;
        } else if (arg == "--pad") {
            options.pad = take_value(args, i);
        } else if (arg == "--language") {
            options.language = take_value(args, i);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (have_level) {
            options.more_levels.push_back(level_argument(options, arg));
        } else {
            options.level = level_argument(options, arg);
            have_level = true;
        }
    }
    if (options.program) {
        // Program runs reject the level-run options by scanning all arguments again, since the
        // first pass only stored their values.
        for (const auto& arg : args) {
            if (arg == "--fps" || arg == "--follow" || arg == "--rotate" || arg == "--stats" ||
                arg == "--map") {
                throw UsageError(arg + " is for a level run, not for --program");
            }
        }
        if (!options.more_levels.empty()) {
            throw UsageError("the program starts at one level at most, not '" + options.level +
                             "' and '" + options.more_levels.front() + "'");
        }
        return options;
    }
    if (options.pad) throw UsageError("--pad needs --program");
    if (!have_level) throw UsageError("no level named");
    // More than one level needs --rotate above 0, since without rotation only the first would ever
    // play.
    if (!options.more_levels.empty() && options.rotate_every <= 0.0) {
        throw UsageError("one level only, not '" + options.level + "' and '" +
                         options.more_levels.front() + "', unless --rotate says when to change");
    }
    return options;
}

std::string sim_usage() {
    return "usage: moravel-sim [--data DIR] [--script FILE] [--until SECONDS] [--follow]\n"
           "                   [--fps N] [--seed N] [--config DIR] [--hrtf-dir DIR]\n"
           "                   [--trace FILE|-] [--bus-filter TEXT]... [--wav FILE]\n"
           "                   [--map FILE.svg] [--stats SECONDS] [--rotate SECONDS]\n"
           "                   [--language CODE] LEVEL|MAP.json [LEVEL...]\n"
           "       moravel-sim --program [--pad NAME] [--data DIR] [--script FILE]\n"
           "                   [--until SECONDS] [--seed N] [--config DIR] [--hrtf-dir DIR]\n"
           "                   [--trace FILE|-] [--bus-filter TEXT]... [--wav FILE] [LEVEL]\n"
           "       moravel-sim --help | --version\n";
}

int run_simulation(const SimOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<ScriptEvent> script;
    try {
        if (options.script) script = load_script(*options.script);
        for (const auto& event : script) {
            // The script is checked before the trace file is opened, so a bad script leaves no
            // file behind.
            if (!options.program && event.kind != ScriptEvent::Kind::ACTION) {
                throw ScriptError(event.line, "keys, buttons and quit need --program");
            }
        }
    } catch (const ScriptError& error) {
        err << error.what() << '\n';
        return SIM_EXIT_USAGE;
    }
    std::ofstream file;
    // With "-" the trace goes to `out`. Otherwise the file is truncated and opened in binary mode,
    // so each line ends in a plain newline on every platform.
    if (options.trace != "-") {
        file.open(options.trace, std::ios::binary | std::ios::trunc);
        if (!file) {
            err << "cannot write the trace file " << options.trace << '\n';
            return SIM_EXIT_USAGE;
        }
    }
    std::ostream& trace_out = options.trace == "-" ? out : file;
    if (options.language) {
        // The run's data tree carries its own catalogues and spoken lines.
        const auto levels =
            options.data ? default_locale_dir(*options.data) : paths().game_locale_dir();
        use_language(*options.language, {paths().locale_dir(), levels});
    }
    int status = SIM_EXIT_OK;
    if (options.program) {
        status = run_program_simulation(options, script, trace_out, err);
    } else {
        Simulation simulation(options, std::move(script), trace_out, err);
        status = simulation.run();
    }
    // The stream is checked only after the run, so a failed write turns a finished run into
    // `SIM_EXIT_LEVEL`.
    trace_out.flush();
    if (!trace_out) {
        err << "could not write the trace to " << options.trace << '\n';
        return SIM_EXIT_LEVEL;
    }
    return status;
}

int sim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Help and version are found anywhere among the arguments and win before parsing, even next to
    // invalid options.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << sim_usage();
            return SIM_EXIT_OK;
        }
        if (arg == "--version") {
            out << version_line("moravel-sim") << '\n';
            return SIM_EXIT_OK;
        }
    }
    SimOptions options;
    try {
        options = parse_sim_arguments(args);
    } catch (const UsageError& error) {
        err << "moravel-sim: " << error.what() << '\n' << sim_usage();
        return SIM_EXIT_USAGE;
    }
    try {
        return run_simulation(options, out, err);
    } catch (const std::exception& error) {
        err << "moravel-sim: " << error.what() << '\n';
        return SIM_EXIT_LEVEL;
    }
}

}  // namespace moravel
