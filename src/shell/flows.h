// The flows the frame loop hands over to: the opening (splash, then the menus around the game),
// the pause menu, the menus at the end of a level and the end of the game. A flow never starts a
// level itself: it returns a FlowOutcome saying what the loop must do, and the loop starts any
// level through its one way of starting a level. Times are seconds on the program's clock; the
// level time is the clock minus the moment the current level was loaded. A FlowContext borrows
// everything it names from the program, which outlives every flow.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravel {

class AudioEngine;
class Clock;
class Game;
class GameProgress;
class Input;
class KeyMap;
class PadMap;
class Reporter;
class Settings;
class Sound;

// What the frame loop does when a flow returns.
struct FlowOutcome {
    enum Kind {
        GO_ON,        // play goes on with the current level
        START_LEVEL,  // start `level`, recording it as unlocked when `record_unlocked`
        END_LOOP,     // leave the frame loop (the program then shuts down)
    };
    Kind kind = GO_ON;
    std::string level;
    bool record_unlocked = false;

    static FlowOutcome go_on() { return {}; }
    static FlowOutcome start(std::string level, bool record_unlocked) {
        return {START_LEVEL, std::move(level), record_unlocked};
    }
    static FlowOutcome end_loop() { return {END_LOOP, {}, false}; }
    bool operator==(const FlowOutcome&) const = default;
};

// Everything the flows work with. `engine` may be absent (the volume row then says so); the
// bindings may be absent (their rows are then returned as plain results).
struct FlowContext {
    Game& game;
    Input& input;
    Reporter& reporter;
    Clock& clock;
    AudioEngine* engine;
    Settings& settings;
    GameProgress& progress;
    std::filesystem::path bundle_dir;
    KeyMap* keymap = nullptr;
    PadMap* padmap = nullptr;
    // The splash the opening plays; absent: the shipped one (splash_path()).
    std::optional<std::filesystem::path> splash = std::nullopt;
};

inline constexpr double SPLASH_RATE = 60.0;   // frame clock ticks a second during the splash
inline constexpr double CREDITS_WAIT = 2.5;   // seconds after the credits line
inline constexpr double FAREWELL_WAIT = 2.5;  // seconds after "You have finished Moravel."
inline constexpr std::string_view FIRST_LEVEL_STEM = "mv1_1";

// mv1/splash/moravel_engine_splash.wav in the game-audio tree.
std::filesystem::path splash_path();

// Plays the splash (`splash`, else splash_path()) until it ends or the player presses confirm,
// skip, cancel or pause, or closes the window. A missing or undecodable splash is skipped. Any
// press also ends the wait for a line being heard whole, when a reporter is given.
void play_intro(AudioEngine& engine, Input& input, Clock& clock,
                const std::optional<std::filesystem::path>& splash = std::nullopt,
                Reporter* reporter = nullptr);

// The level's looping atmospheres ("atmos…" agents) started again, flat, from its sound bank,
// for the menus after a level's shutdown silenced them. The sounds belong to the bank.
std::vector<Sound*> keep_ambience(Game& game);
void stop_ambience(const std::vector<Sound*>& sounds);

// The player has progress: a non-empty "lastLevelUnlocked".
bool has_progress(const GameProgress& progress);

// The main menu and what lies under it: a level to play, or nothing to end the program.
std::optional<std::string> shell(FlowContext& context);
// After the last level's farewell: records it, says so over the revived atmospheres, and runs
// the menus around the game. A level to play, or nothing.
std::optional<std::string> after_game_complete(FlowContext& context);

// Start-up without a level argument: the splash, then the menus. START_LEVEL (recorded as
// unlocked) or END_LOOP (the program says "Goodbye." and ends).
FlowOutcome opening_flow(FlowContext& context);
// The pause action during play; `level_start` is the clock's reading when the level was loaded.
FlowOutcome pause_flow(FlowContext& context, double level_start);
// The level has finished: the level-complete or level-failed menu, or the end of the game.
FlowOutcome level_end_flow(FlowContext& context);

}  // namespace moravel
