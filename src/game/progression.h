// What starting and finishing a level mean for the player's progress and for the level that
// follows. The program's flows and both simulator modes go through these, so a simulated run
// records and chains levels exactly as the game does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moravel {

class Game;
class GameProgress;
class Level;

// How a finished level ended, as its script decided: it named a successor other than itself
// (completed), named itself (failed: a death restarts it), or ended the game.
enum class LevelOutcome { completed, failed, game_complete };

// "completed", "failed" or "game_complete", as traces write it.
std::string_view level_outcome_name(LevelOutcome outcome);

struct LevelEnding {
    std::string stem;
    LevelOutcome outcome = LevelOutcome::completed;
    // The successor as the script named it, empty text included.
    std::optional<std::string> named_next;
    // The level to go on to: a completed level's successor, when its export exists.
    std::optional<std::string> next;
};

// How the driver's finished level ended.
LevelEnding level_ending(const Game& game);

// Records the ending: a completed level and the last level of the game count as completed, and
// the successor a completed level opens counts as unlocked. A failed level records nothing.
void record_level_ending(GameProgress& progress, const LevelEnding& ending);

// Loads a level on the driver, recording it as unlocked when `unlock` (a level the player chose
// or chained to, as opposed to a replay).
Level& start_level(Game& game, const std::string& stem, bool unlock, double now = 0.0);

}  // namespace moravel
