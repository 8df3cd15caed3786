/*
 * Runs the shell around play: the splash at start, the main menu with its level list, the pause
 * menu and the menus after a level ends. Every flow shares one FlowContext (game, progress, input,
 * reporter, clock, engine, settings and bindings) and answers the frame loop with a FlowOutcome:
 * start a level, go on, or end the loop. shell() loops on the main menu until it has a level stem
 * or nothing, and from_shell turns that answer into an outcome for opening_flow, pause_flow and
 * level_end_flow. Looping atmosphere sounds of the level are kept playing under end-of-game and
 * end-of-level menus and stopped once those menus close.
 */
#include "shell/flows.h"

#include <exception>
#include <memory>

#include "audio/bank.h"
#include "audio/engine.h"
#include "audio/sound.h"
#include "entities/agent.h"
#include "entities/sound_agent.h"
#include "game/game.h"
#include "game/progression.h"
#include "input/input.h"
#include "save/progress.h"
#include "shell/console.h"
#include "shell/menu.h"
#include "shell/menu_driver.h"
#include "shell/titles.h"
#include "util/clock.h"
#include "util/language.h"
#include "util/paths.h"
#include "world/level.h"

namespace moravel {
namespace fs = std::filesystem;

namespace {

// Only a press counts, never a release, and only of Confirm, Skip, Cancel or Pause.
bool skips_splash(const InputEvent& event) {
    if (!event.down) return false;
    return event.action == Action::CONFIRM || event.action == Action::SKIP ||
           event.action == Action::CANCEL || event.action == Action::PAUSE;
}

// Plays until the end, a skipping key or a closed window.
void wait_through(Sound& splash, Input& input, Clock& clock, Reporter* reporter) {
    // Each pass polls once, lets any press end the reporter's held line, and advances the clock by
    // SPLASH_RATE; the first skipping event in a batch returns at once, and the rest of that batch
    // is not looked at here.
    while (splash.playing() && !input.quit_requested()) {
        bool skip = false;
        const std::vector<InputEvent> events = input.poll();
        if (reporter != nullptr) end_wait_on_press(*reporter, events);
        for (const InputEvent& event : events) skip = skip || skips_splash(event);
        if (skip) return;
        clock.tick(SPLASH_RATE);
    }
}

// Makes the agent's sound a non-spatial looping ambience at the agent's gain; a sound already
// playing is not restarted, so it carries on under the menu. Null when the bank finds nothing for
// the agent's sound list.
Sound* revive(SoundBank& bank, const GameAgent& agent) {
    Sound* sound = bank.from_sound_list(agent.sound_list);
    if (sound == nullptr) return nullptr;
    sound->set_kind(SoundKind::AMBIENCE);
    sound->set_spatialized(false);
    sound->set_looping(true);
    sound->set_gain(agent.gain);
    if (!sound->playing()) sound->play();
    return sound;
}

// Seconds since level_start on the context's clock, which the level resumes from.
double level_time(FlowContext& context, double level_start) {
    return context.clock.now() - level_start;
}

void resume_play(FlowContext& context, double level_start) {
    if (context.game.level()) context.game.level()->resume(level_time(context, level_start));
    context.reporter.say(tr("Resumed."));
}

// The level list until a playable level is chosen (its stem), Back (empty) or a closed window
// (nothing). A row whose level the game does not have is answered and the list stays open.
std::optional<std::string> choose_level(FlowContext& context) {
    // Kept across passes, so after an unknown level is answered, the rebuilt list opens again on
    // the same row.
    std::size_t index = 0;
    for (;;) {
        Menu levels = level_menu(context.bundle_dir, &context.progress);
        levels.index = index;
        const MenuResult chosen =
            run_menu(levels, context.input, context.reporter, context.clock, nullptr, nullptr);
        if (chosen.result == MenuAction::quit) return std::nullopt;
        // Back, any other result, or a Play row with no or an empty value gives "", which shell()
        // reads as a return to the main menu.
        if (chosen.result != MenuAction::play || !chosen.value || chosen.value->empty()) return "";
        if (context.game.has_level(*chosen.value)) return *chosen.value;
        // TRANSLATORS: {level}: the level's name in the game's files (mv1_9).
        context.reporter.say(
            fill(tr("There is no level called {level}."), {{"level", *chosen.value}}));
        index = levels.index;
    }
}

// The first level unless progress names an unlocked one; it falls back to the first level again
// when the game does not have that stem.
std::string continue_level(FlowContext& context) {
    std::string level(FIRST_LEVEL_STEM);
    if (has_progress(context.progress)) level = context.progress.last_unlocked_level();
    if (!context.game.has_level(level)) level = FIRST_LEVEL_STEM;
    return level;
}

// The shell's answer as the frame loop's next move: nothing ends the loop.
FlowOutcome from_shell(FlowContext& context) {
    // Quit, Back or a closed window in the shell ends the loop.
    const auto level = shell(context);
    if (!level) return FlowOutcome::end_loop();
    return FlowOutcome::start(*level, true);
}

}  // namespace

fs::path splash_path() {
    return paths().game_audio("mv1", "splash", "moravel_engine_splash.wav");
}

void play_intro(AudioEngine& engine, Input& input, Clock& clock,
                const std::optional<fs::path>& splash, Reporter* reporter) {
    // Without a regular file at the path, or when loading or playing throws, there is no intro and
    // the shell opens directly.
    const fs::path file = splash.value_or(splash_path());
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return;
    std::unique_ptr<Sound> sound;
    try {
        SoundSpec spec;
        spec.name = "splash";
        spec.path = file.string();
        spec.spatialized = false;
        sound = engine.load(spec);
        sound->play();
    } catch (const std::exception&) {
        return;
    }
    // Stopped after the wait, so a skipped splash does not play on under the menu.
    wait_through(*sound, input, clock, reporter);
    sound->stop();
}

// Only sound agents that loop and whose name starts with ATMOSPHERE_AGENT_PREFIX are kept; without
// a level or a bank the list is empty.
std::vector<Sound*> keep_ambience(Game& game) {
    std::vector<Sound*> sounds;
    if (!game.level() || !game.bank()) return sounds;
    for (const auto& agent : game.level()->agents()) {
        // Only a placed sound loops by the level's data; the other kinds choose for themselves.
        const auto* placed = dynamic_cast<const SoundAgent*>(agent.get());
        if (!placed || !placed->looping) continue;
        if (!placed->name.starts_with(ATMOSPHERE_AGENT_PREFIX)) continue;
        try {
            if (Sound* sound = revive(*game.bank(), *agent)) sounds.push_back(sound);
        } catch (const std::exception&) {
            // One atmosphere that cannot sound must not cost the menu the others.
        }
    }
    return sounds;
}

// Each stop is guarded on its own, so one that throws does not leave the rest playing.
void stop_ambience(const std::vector<Sound*>& sounds) {
    for (Sound* sound : sounds) {
        try {
            sound->stop();
        } catch (const std::exception&) {
        }
    }
}

// A missing key, a value that is not a string, or an empty string all count as no progress.
bool has_progress(const GameProgress& progress) {
    const auto found = progress.values.find(std::string(LAST_UNLOCKED_KEY));
    return found != progress.values.end() && found->second.is_string() &&
           !found->second.get_ref<const std::string&>().empty();
}

std::optional<std::string> shell(FlowContext& context) {
    for (;;) {
        // Rebuilt on every pass, so the Continue row follows the progress as it is now.
        Menu menu = main_menu(&context.progress, has_progress(context.progress));
        const MenuResult chosen = run_menu(menu, context.input, context.reporter, context.clock);
        switch (chosen.result) {
            case MenuAction::quit:
            case MenuAction::back:
                return std::nullopt;
            case MenuAction::continue_game:
                return continue_level(context);
            case MenuAction::levels: {
                // Nothing (a closed window) ends the shell; an empty stem reopens the main menu.
                const auto level = choose_level(context);
                if (!level) return std::nullopt;
                if (!level->empty()) return level;
                break;
            }
            case MenuAction::options: {
                const MenuAction left =
                    options_loop(context.input, context.reporter, context.clock, context.engine,
                                 context.settings, context.keymap, context.padmap);
                // Quit inside the options ends the shell; any other way out reopens the main menu.
                if (left == MenuAction::quit) return std::nullopt;
                break;
            }
            case MenuAction::credits:
                // The credits are said, then the clock waits CREDITS_WAIT before the menu opens
                // again.
                context.reporter.say(tr(CREDITS));
                context.clock.wait(CREDITS_WAIT);
                break;
            default:
                // No other row is on the main menu; the menu opens again.
                break;
        }
    }
}

std::optional<std::string> after_game_complete(FlowContext& context) {
    const std::string stem = context.game.level_name;
    // TRANSLATORS: shown when the last level ends; {level}: its name in the game's files (mv1_17).
    const std::string over = fill(tr("{level} complete - the game is over"), {{"level", stem}});
    // The completion line is printed only; the farewell is said whole, so the menu lines that
    // follow wait until it has been heard.
    context.reporter.show("  " + over);
    const auto atmospheres = keep_ambience(context.game);
    context.reporter.say_whole(tr("You have finished Moravel."));
    context.clock.wait(FAREWELL_WAIT);
    // The atmospheres play on under the main menu and stop only once the shell has answered.
    auto level = shell(context);
    stop_ambience(atmospheres);
    return level;
}

FlowOutcome opening_flow(FlowContext& context) {
    if (context.engine != nullptr)
        play_intro(*context.engine, context.input, context.clock, context.splash,
                   &context.reporter);
    return from_shell(context);
}

FlowOutcome pause_flow(FlowContext& context, double level_start) {
    // The level is paused before the menu; every row but Quit, Restart and Main ends by resuming
    // it.
    if (context.game.level()) context.game.level()->pause();
    Menu menu = pause_menu();
    const MenuResult chosen = run_menu(menu, context.input, context.reporter, context.clock);
    switch (chosen.result) {
        case MenuAction::quit:
            return FlowOutcome::end_loop();
        case MenuAction::restart:
            return FlowOutcome::start(context.game.level_name, false);
        case MenuAction::main:
            return from_shell(context);
        case MenuAction::options:
            // The options' result is not looked at here: leaving them in any way goes on to resume
            // play.
            options_loop(context.input, context.reporter, context.clock, context.engine,
                         context.settings, context.keymap, context.padmap);
            break;
        default:
            // Resume, Back, and any row the pause menu does not have: play goes on.
            break;
    }
    // Resumes the level at the seconds elapsed since level_start and says "Resumed.".
    resume_play(context, level_start);
    return FlowOutcome::go_on();
}

FlowOutcome level_end_flow(FlowContext& context) {
    // Recorded before any menu opens, so choosing Quit in it loses nothing.
    const LevelEnding ending = level_ending(context.game);
    record_level_ending(context.progress, ending);
    // The last level: the main menu follows the farewell, and a closed window there ends the loop.
    if (ending.outcome == LevelOutcome::game_complete) {
        const auto level = after_game_complete(context);
        if (!level) return FlowOutcome::end_loop();
        return FlowOutcome::start(*level, true);
    }
    const std::string& stem = ending.stem;
    const bool failed = ending.outcome == LevelOutcome::failed;
    // The level's atmospheres sound under the end menu and are stopped before the choice is acted
    // on.
    const auto atmospheres = keep_ambience(context.game);
    const std::string title = level_title_in(stem, context.game.bundle_dir);
    Menu menu = failed ? level_failed_menu(title) : level_complete_menu(ending.next, title);
    const MenuResult chosen =
        run_menu(menu, context.input, context.reporter, context.clock, context.keymap, nullptr);
    stop_ambience(atmospheres);

    switch (chosen.result) {
        case MenuAction::quit:
            return FlowOutcome::end_loop();
        case MenuAction::next:
            // Next with a value starts that level; without one, this level is played again.
            if (chosen.value) return FlowOutcome::start(*chosen.value, true);
            return FlowOutcome::start(stem, false);
        case MenuAction::levels:
        // Levels, Main and Options all go through the main menu from its start, not straight to
        // that submenu.
        case MenuAction::main:
        case MenuAction::options:
            return from_shell(context);
        default:
            // Play this level again, Try again, Back, and any row the menu does not have.
            return FlowOutcome::start(stem, false);
    }
}

}  // namespace moravel
