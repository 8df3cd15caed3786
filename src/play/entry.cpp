/*
 * Runs the whole game from the command line: main builds the settings, audio, bindings, progress,
 * driver and input in a fixed order, then hands over to the opening flow, the frame loop and
 * shutdown. AudioKeepingClock wraps the caller's clock so that every tick and every wait also
 * keeps the audio device and ticks the reporter. start_level is the single place where t0_, the
 * level clock's origin, is set; the frame loop turns program-clock input stamps into level time by
 * subtracting it. The pause and level-end flows share one lazily built FlowContext, and their
 * outcomes are acted on by apply or by the pause hook.
 */
#include "play/entry.h"

#include <SDL.h>

#include <algorithm>
#include <fstream>

#include "entities/player.h"
#include "game/game.h"
#include "game/progression.h"
#include "input/input.h"
#include "input/keymap.h"
#include "input/padmap.h"
#include "input/source.h"
#include "play/frame.h"
#include "play/texts.h"
#include "save/progress.h"
#include "shell/console.h"
#include "shell/hrtf_option.h"
#include "shell/language_option.h"
#include "shell/menu.h"
#include "shell/menu_driver.h"
#include "shell/speech_options.h"
#include "shell/titles.h"
#include "util/config_file.h"
#include "util/language.h"
#include "util/paths.h"
#include "util/settings.h"
#include "util/sysaudio.h"
#include "world/level.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

// Seconds of silence held after each kind of spoken line, so the line is heard before the next one
// starts.
constexpr double WARNING_PAUSE = 2.0;
constexpr double SAVE_LOCATION_PAUSE = 1.0;
constexpr double GREETING_PAUSE = 1.0;
constexpr double CONTROLLER_PAUSE = 1.0;
constexpr double TITLE_PAUSE = 1.2;
constexpr double MISSING_CONTENT_PAUSE = 2.0;
// The longest stretch of a wait without a look at the audio device.
constexpr double DEVICE_WATCH_SLICE = 0.1;

// A lost audio device must be replaced within a second wherever the program is: in play, in a
// menu, or in one of the fixed pauses after a spoken line; and sounds must go on fading in and
// finding voices there too. Every loop of the program ticks or waits on its clock, so the audio
// is kept there.
class AudioKeepingClock final : public Clock {
  public:
    AudioKeepingClock(Clock& inner, std::function<void()> watch)
        : inner_(inner), watch_(std::move(watch)) {}

    double now() override { return inner_.now(); }
    // A tick watches once, after the inner clock's frame.
    void tick(double rate) override {
        inner_.tick(rate);
        watch_();
    }
    double last_frame_time() const override { return inner_.last_frame_time(); }
    // The wait is cut into slices of at most DEVICE_WATCH_SLICE, with a watch after each one. What
    // is left is measured again from the inner clock, so an overlong slice shortens the next one.
    // For 0.25 s the slices are 0.1, 0.1, then about 0.05. A wait of zero or less waits nothing
    // and watches nothing.
    void wait(double seconds) override {
        const double end = inner_.now() + seconds;
        for (double left = seconds; left > 0.0; left = end - inner_.now()) {
            inner_.wait(std::min(left, DEVICE_WATCH_SLICE));
            watch_();
        }
    }

  private:
    Clock& inner_;
    std::function<void()> watch_;
};

}  // namespace

// Prints a blank line, the heading, the room size and any missing content. It then speaks the
// title and holds TITLE_PAUSE. The missing content is spoken only after that pause, with a pause
// of its own.
void announce_level(Game& game, Reporter& reporter, Clock& clock) {
    const std::string stem = game.level_name;
    const Level& level = *game.level();
    reporter.show();
    reporter.show(level_heading(stem, level.text()));
    reporter.show(room_line(level.rect.width, level.rect.height, level.footsteps_prefix));
    const auto missing = game.missing_content(stem);
    if (!missing.empty()) reporter.show(missing_content_shown(missing));
    reporter.say(level_said(level_title_in(stem, game.bundle_dir)));
    clock.wait(TITLE_PAUSE);
    if (!missing.empty()) {
        reporter.say(missing_content_said(missing));
        clock.wait(MISSING_CONTENT_PAUSE);
    }
}

Program::Program(Reporter& reporter, ProgramSetup setup)
    : reporter_(reporter), setup_(std::move(setup)) {}

Program::~Program() {
    // The clock may go with the program; what still waits is said at the run's end.
    reporter_.time_with(nullptr);
    // The reporter outlives the settings its preparation reads.
    reporter_.prepare_speech_with({});
}

// Program-clock time minus t0_, the load moment, so right after start_level it is about zero.
double Program::level_now() const {
    return setup_.clock->now() - t0_;
}

int Program::main(const std::vector<std::string>& args) {
    std::optional<std::string> level;
    // Only the first argument is taken as the level stem; any others are not read here.
    if (!args.empty()) level = args.front();
    content_ = setup_.content ? *setup_.content : game_data_dir();
    // The reporter is given the caller's own clock, before the wrapper below replaces
    // setup_.clock.
    reporter_.time_with(setup_.clock);
    // Before the first text, which is in the player's language; before the audio, whose device
    // opens with the player's 3D sound.
    settings_ = std::make_unique<Settings>();
    use_start_language(*settings_, content_);
    reporter_.show(banner());
    reporter_.show(banner_rule());
    // open_audio runs before the wrapper exists, so its warning pauses wait on the caller's clock
    // without keeping the audio.
    open_audio();
    // The lines that waited for one being heard whole go out at the first tick after it ends.
    watching_clock_ = std::make_unique<AudioKeepingClock>(*setup_.clock, [this] {
        keep_audio();
        reporter_.tick();
    });
    // From here clock() returns the wrapper, so the input, the flows and every later pause keep
    // the audio.
    setup_.clock = watching_clock_.get();
    load_bindings();
    apply_kind_volumes(*settings_, *engine_);
    // Also for a voice the reporter's search finds later in the run.
    reporter_.prepare_speech_with(
        [this](SpeechBackend& speech) { apply_speech_settings(*settings_, speech); });
    // A config folder that cannot be made (a file standing in its place) costs the player the
    // saves of this run, not the run: each refused write is told, once.
    const fs::path folder = config_folder();
    progress_ = std::make_unique<GameProgress>(folder);
    progress_->on_write_failed = [this](const std::string& reason) {
        reporter_.say_save_failed(reason);
    };
    if (running_from_throwaway()) {
        reporter_.show(save_location_line(folder.string()));
        reporter_.say(tr(THROWAWAY_SAID));
        clock().wait(SAVE_LOCATION_PAUSE);
    }
    reporter_.show(turn_speed_line(settings_->turn_rate()));
    reporter_.show(speech_line(reporter_.backend()));
    game_ = std::make_unique<Game>(*engine_, content_, progress_.get(), setup_.random);
    if (setup_.game_created) setup_.game_created(*game_);
    // An unknown level ends the run with 1 after the message, before any input is opened or any
    // greeting is spoken.
    if (level && !game_->has_level(*level)) {
        reporter_.say(no_such_level(*level));
        return 1;
    }
    input_ = setup_.make_input(*keymap_, *padmap_, clock());
    greet();
    // When the opening flow chooses nothing, shut_down(false) skips the summary and the unload,
    // because no level was played.
    if (!open_play(level)) return shut_down(false);
    frame_loop();
    return shut_down(true);
}

void Program::open_audio() {
    AudioEngineOptions options = setup_.audio;
    options.hrtf_choice = settings_->get_text(HRTF_KEY);
    engine_ = std::make_unique<AudioEngine>(std::move(options));
    engine_->open(/*hrtf_required=*/true, setup_.loopback);
    if (setup_.engine_opened) setup_.engine_opened(*engine_);
    if (setup_.step_heard) watch_steps();
    reporter_.show(device_line(engine_->device_name()));
    reporter_.show(hrtf_line(engine_->hrtf_status(), engine_->available_hrtfs()));
    reporter_.show(volume_line(engine_->master_volume_db()));
    // The setting keeps its value: the set may be back at the next start.
    if (const std::optional<std::string> missing = engine_->take_missing_hrtf()) {
        reporter_.say_whole(hrtf_missing_said(*missing));
        clock().wait(WARNING_PAUSE);
    }
    for (const std::string& warning : warnings_for(engine_->device_name())) {
        // TRANSLATORS: {warning}: a sentence on the sound system's state.
        reporter_.say_whole(fill(tr("Warning. {warning}"), {{"warning", warning}}));
        clock().wait(WARNING_PAUSE);
    }
}

void Program::watch_steps() {
    // The observer already set, such as a watcher's trace, is chained so that it keeps seeing
    // every event.
    auto inner = engine_->sound_observer;
    engine_->sound_observer = [this, inner](const Sound& sound, std::string_view event) {
        if (inner) inner(sound, event);
        // Each play event that arrives while presses are waiting is paired with the oldest press,
        // in order. For example, a press stamped 5.000 and a play at 5.012 report 0.012 seconds.
        if (event != "play" || pending_steps_.empty()) return;
        setup_.step_heard(clock().now() - pending_steps_.front());
        pending_steps_.pop_front();
    };
}

void Program::load_bindings() {
    keymap_ = std::make_unique<KeyMap>(KeyMap::load());
    if (keymap_->was_reset) {
        reporter_.show("  " + tr(KEYS_RESET_SHOWN));
        reporter_.say(tr(KEYS_RESET_SAID));
    }
    // An empty warning means no two actions share a key, and nothing is said.
    std::string clashes = clash_warning(keymap_->conflicts());
    if (!clashes.empty()) reporter_.say_whole(clashes);
    padmap_ = std::make_unique<PadMap>(PadMap::load());
}

void Program::greet() {
    // The controls lines name the bindings file by this relative path, not by the full path that
    // game_help prints.
    const std::string keys_file = (fs::path("config") / "keys.json").make_preferred().string();
    for (const std::string& line : controls_lines(*keymap_, keys_file)) reporter_.show(line);
    reporter_.say(greeting(*keymap_));
    clock().wait(GREETING_PAUSE);
    // The controller is described only when one is connected at start.
    if (input_->pad_connected()) {
        reporter_.show(controller_line(input_->pad_name()));
        reporter_.say(input_->pad_description());
        clock().wait(CONTROLLER_PAUSE);
    }
}

FlowContext& Program::flow_context() {
    // The context is made once, on the first flow, because it takes references to the driver and
    // the input, which exist only from then on. Every later flow gets the same context.
    if (!flow_context_) {
        flow_context_ = std::make_unique<FlowContext>(
            FlowContext{*game_, *input_, reporter_, clock(), engine_.get(), *settings_, *progress_,
                        content_, keymap_.get(), padmap_.get()});
    }
    return *flow_context_;
}

bool Program::open_play(const std::optional<std::string>& level) {
    // A level named on the command line starts at once, skips the opening flow, and is recorded as
    // unlocked.
    if (level) {
        start_level(*level, /*unlock=*/true);
        return true;
    }
    FlowOutcome outcome = opening_flow(flow_context());
    if (outcome.kind != FlowOutcome::START_LEVEL) {
        reporter_.say(tr(GOODBYE));
        return false;
    }
    start_level(outcome.level, /*unlock=*/true);
    return true;
}

void Program::start_level(const std::string& stem, bool unlock) {
    // t0_ is taken before the load, so the new level's clock counts from the start of loading, and
    // the announcement's pauses already run on it.
    t0_ = clock().now();
    moravel::start_level(*game_, stem, unlock);
    // With last_report_ at zero, the first status line comes once more than STATUS_INTERVAL of
    // level time has passed.
    last_report_ = 0.0;
    if (setup_.level_started) setup_.level_started(stem);
    announce_level(*game_, reporter_, clock());
}

// A flow's answer: true when the loop goes on.
bool Program::apply(const FlowOutcome& outcome) {
    switch (outcome.kind) {
        case FlowOutcome::GO_ON:
            return true;
        case FlowOutcome::START_LEVEL:
            start_level(outcome.level, outcome.record_unlocked);
            return true;
        // END_LOOP, and any other kind, stop the loop.
        default:
            return false;
    }
}

void Program::keep_audio() {
    // When the engine reports that it replaced the device, the change is spoken whole.
    if (engine_ && engine_->keep_audio(clock().now()))
        reporter_.say_whole(tr(AUDIO_DEVICE_CHANGED));
}

void Program::report_status(double now) {
    const Player* player = game_->level() ? game_->level()->player() : nullptr;
    // A line is printed only when strictly more than STATUS_INTERVAL has passed since the last
    // one. With the last at 0, level time 10.0 prints nothing and 10.01 prints.
    if (player == nullptr || now - last_report_ <= STATUS_INTERVAL) return;
    last_report_ = now;
    reporter_.show(status_line(now, game_->level_name, player->position.x, player->position.y,
                               player->bearing_degrees(), player->walk_bpm));
}

void Program::frame_loop() {
    PlayFrame frame(*game_, *settings_);
    FrameHooks hooks;
    double frame_now = 0.0;
    // The pause hook captures frame_now by reference. After a restart from the pause menu,
    // frame_now is set to the new level's clock and handed back, so the rest of the frame runs on
    // that clock.
    hooks.pause = [&] {
        FlowOutcome outcome = pause_flow(flow_context(), t0_);
        if (outcome.kind == FlowOutcome::END_LOOP) return PauseOutcome{PauseOutcome::END_LOOP};
        if (outcome.kind == FlowOutcome::GO_ON) return PauseOutcome{};
        start_level(outcome.level, outcome.record_unlocked);
        frame_now = level_now();
        return PauseOutcome{PauseOutcome::LEVEL_STARTED, frame_now};
    };
    hooks.skipped = [this](bool taken) {
        if (taken) reporter_.show("  " + tr(NARRATION_SKIPPED));
    };
    hooks.volume_changed = [this](double db) { reporter_.say(volume_said(db)); };
    hooks.spoken = [this](Action action) { answer_spoken(action, reporter_, *input_); };
    hooks.say = [this](const std::string& line) { reporter_.say(line); };
    for (bool running = true; running;) {
        frame_now = level_now();
        std::vector<InputEvent> events = input_->poll();
        end_wait_on_press(reporter_, events);
        for (InputEvent& event : events) {
            const bool foot =
                event.action == Action::FOOT_LEFT || event.action == Action::FOOT_RIGHT;
            // The press is recorded with its program-clock stamp before the stamp is moved onto
            // the level clock, because watch_steps measures against the program clock.
            if (foot && event.down) pending_steps_.push_back(event.time);
            event.time -= t0_;
        }
        FrameResult result =
            frame.run(events, clock().last_frame_time(), frame_now, hooks, turn_controls(*input_));
        // Presses whose sound did not play during their frame are dropped, so they cannot pair
        // with a later frame's sounds.
        pending_steps_.clear();
        if (result.end_loop || input_->quit_requested()) running = false;
        report_status(frame_now);
        // The level-end flow runs in the same frame in which the level finishes. The loop goes on
        // only when its outcome is GO_ON or a new level.
        if (result.finished) {
            if (setup_.level_finished) setup_.level_finished(*game_);
            if (!apply(level_end_flow(flow_context()))) running = false;
        }
        // Ticking the wrapper also keeps the audio and ticks the reporter, once a frame.
        clock().tick(FRAME_RATE);
    }
}

int Program::shut_down(bool played) {
    if (played) {
        reporter_.show();
        reporter_.show(levels_played(game_->history));
        reporter_.say(tr(STOPPED));
        game_->unload();
    }
    // Input and engine are closed on both paths, before the platform layer is ended.
    input_->close();
    engine_->close();
    if (setup_.shut_down_platform) setup_.shut_down_platform();
    return 0;
}

ProgramSetup game_setup(Clock& clock) {
    ProgramSetup setup;
    setup.clock = &clock;
    setup.make_input = [](KeyMap& keys, PadMap& pads,
                          Clock& input_clock) -> std::unique_ptr<Input> {
        return std::make_unique<InputSource>(keys, pads, input_clock, "Moravel");
    };
    setup.shut_down_platform = [] { SDL_Quit(); };
    // The log is set up only when the variable names a non-empty path. Each step reopens the file
    // in append mode, so lines from earlier runs stay.
    if (auto log = get_env("MORAVEL_LATENCY_LOG"); log && !log->empty()) {
        setup.step_heard = [file = fs::path(*log)](double seconds) {
            std::ofstream(file, std::ios::app) << seconds << '\n';
        };
    }
    return setup;
}

}  // namespace moravel
