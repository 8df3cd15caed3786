// The simulator's program mode: the game's own entry (start-up, the opening menus, the frame
// loop, the flows, shutdown) on a virtual clock, with scripted hands, the loopback engine and
// the recording null speech. Every record carries "run", the virtual seconds since the program
// started; what the program prints and says becomes {"show": TEXT} and {"say": TEXT} records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "audio/engine.h"
#include "game/game.h"
#include "game/progression.h"
#include "input/scripted.h"
#include "play/entry.h"
#include "shell/console.h"
#include "sim/sim.h"
#include "sim/sim_root.h"
#include "sim/sim_script.h"
#include "sim/sim_trace.h"
#include "sim/sim_wav.h"
#include "util/config_file.h"
#include "util/paths.h"
#include "world/level.h"

namespace moravel {

namespace {

// A console stream that swallows everything: the trace is the program's console here, and the
// hold at the end must find a console to say its line to (it never waits in the simulator).
class NullConsole {
  public:
    NullConsole() : out(std::fopen("/dev/null", "w")), in(std::fopen("/dev/null", "r")) {}
    ~NullConsole() {
        if (out != nullptr) std::fclose(out);
        if (in != nullptr) std::fclose(in);
    }
    NullConsole(const NullConsole&) = delete;
    NullConsole& operator=(const NullConsole&) = delete;
    std::FILE* out;
    std::FILE* in;
};

class ProgramRun {
  public:
    ProgramRun(const SimOptions& options, const std::vector<ScriptEvent>& script,
               std::ostream& trace_out)
        : options_(options),
          script_(script),
          trace_(trace_out, options.bus_filters),
          random_(options.seed),
          reporter_(std::make_unique<NullSpeech>()) {
        trace_.run_clock = [this] { return clock_.now(); };
        reporter_.out = console_.out;
        reporter_.in = console_.in;
        reporter_.hold_waits = false;
        reporter_.observer = [this](std::string_view kind, std::string_view text) {
            trace_.record(level_time(), std::string(kind), std::string(text));
        };
        clock_.on_advance = [this](double, double to) { render_until(to); };
    }

    int run();

  private:
    ProgramSetup setup();
    std::unique_ptr<Input> make_input(KeyMap& keys, PadMap& pads);
    double level_time() const { return game_ != nullptr && game_->bus() ? game_->bus()->now : 0.0; }
    void render_until(double run_time);
    void level_finished(Game& game);
    // {"audio": "hrtf", "name": the data set heard, or "off"}
    void hrtf_record(const std::string& heard) {
        nlohmann::ordered_json fields;
        fields["audio"] = "hrtf";
        fields["name"] = heard;
        trace_.record(level_time(), fields);
    }

    const SimOptions& options_;
    const std::vector<ScriptEvent>& script_;
    TraceWriter trace_;
    VirtualClock clock_;
    RandomSource random_;
    NullConsole console_;
    Reporter reporter_;
    AudioEngine* engine_ = nullptr;
    Game* game_ = nullptr;
    std::unique_ptr<WavWriter> wav_;
    long long samples_rendered_ = 0;
};

// The mix of the time that passed, counted from the start of the run so rounding never drifts.
void ProgramRun::render_until(double run_time) {
    if (engine_ == nullptr || !engine_->is_open()) return;
    long long target = std::llround(run_time * engine_->sample_rate());
    long long count = target - samples_rendered_;
    if (count <= 0) return;
    samples_rendered_ = target;
    // In slices, so a long wait never asks for one huge block.
    constexpr long long SLICE = 1 << 14;
    for (long long done = 0; done < count; done += SLICE) {
        std::vector<float> block = engine_->render(static_cast<int>(std::min(SLICE, count - done)));
        if (wav_) wav_->write(block);
    }
}

std::unique_ptr<Input> ProgramRun::make_input(KeyMap& keys, PadMap& pads) {
    auto input = std::make_unique<ScriptedInput>(clock_, &keys, &pads);
    if (options_.pad) input->connect_pad(*options_.pad, /*recognised=*/true);
    for (const ScriptEvent& event : script_) {
        switch (event.kind) {
            case ScriptEvent::Kind::KEY:
                input->key(event.time, event.name, event.phase);
                break;
            case ScriptEvent::Kind::BUTTON:
                input->button(event.time, event.name, event.phase);
                break;
            case ScriptEvent::Kind::QUIT:
                input->quit(event.time);
                break;
            default:
                input->action(event.time, event.action, event.phase);
                break;
        }
    }
    // The run ends as if the window were closed.
    input->quit(std::max(options_.until, script_.empty() ? 0.0 : script_.back().time));
    return input;
}

void ProgramRun::level_finished(Game& game) {
    trace_.record(level_time(), level_finished_record(level_ending(game)));
}

ProgramSetup ProgramRun::setup() {
    ProgramSetup setup;
    setup.clock = &clock_;
    setup.make_input = [this](KeyMap& keys, PadMap& pads, Clock&) {
        return make_input(keys, pads);
    };
    setup.audio.hrtf_dir = options_.hrtf_dir ? *options_.hrtf_dir : hrtf_dir();
    setup.audio.audio_config = config_file_path("audio.json");
    setup.loopback = true;
    setup.content = options_.data;
    setup.random = &random_;
    setup.engine_opened = [this](AudioEngine& engine) {
        engine_ = &engine;
        samples_rendered_ = std::llround(clock_.now() * engine.sample_rate());
        engine.sound_observer = [this](const Sound& sound, std::string_view event) {
            trace_.sound(level_time(), std::string(event), sound);
        };
        engine.voices().observer = [this](const Sound& sound, std::string_view change) {
            trace_.voice(level_time(), change, sound);
        };
        if (options_.wav) wav_ = std::make_unique<WavWriter>(*options_.wav, engine.sample_rate());
        // The 3D sound the run starts with, then every change the player makes.
        engine.hrtf_observer = [this](const std::string& heard) { hrtf_record(heard); };
        const std::string heard = engine.hrtf_in_use();
        hrtf_record(heard.empty() ? std::string(HRTF_OFF) : heard);
    };
    setup.game_created = [this](Game& game) {
        game_ = &game;
        game.bus_observer = [this](double t, const std::string& name, const Params& params) {
            trace_.bus(t, name, params);
        };
    };
    setup.level_started = [this](const std::string& stem) {
        nlohmann::ordered_json fields;
        fields["level"] = "loaded";
        fields["name"] = stem;
        fields["at"] = clock_.now();
        trace_.record(0.0, fields);
    };
    setup.level_finished = [this](Game& game) { level_finished(game); };
    return setup;
}

int ProgramRun::run() {
    std::vector<std::string> args;
    if (!options_.level.empty()) args.push_back(options_.level);
    Program program(reporter_, setup());
    int status = run_with(reporter_, [&](Reporter&) { return program.main(args); });
    if (engine_ != nullptr) {
        engine_->sound_observer = nullptr;
        engine_->voices().observer = nullptr;
        engine_->hrtf_observer = nullptr;
    }
    nlohmann::ordered_json end;
    end["exit"] = status;
    end["levels"] =
        game_ != nullptr ? nlohmann::ordered_json(game_->history) : nlohmann::ordered_json::array();
    trace_.record(level_time(), "end", end);
    if (wav_) wav_->close();
    return status;
}

}  // namespace

int run_program_simulation(const SimOptions& options, const std::vector<ScriptEvent>& script,
                           std::ostream& trace_out, std::ostream&) {
    RunRoot root(options.config);
    ProgramRun run(options, script, trace_out);
    return run.run();
}

}  // namespace moravel
