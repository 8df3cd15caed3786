/*
 * Turns the driver's finished level into a LevelEnding and records it in the progress store. Game
 * completion takes precedence; a successor equal to the current stem counts as failure; otherwise
 * `next` is set only when the successor's export exists.
 */
#include "game/progression.h"

#include <array>
#include <cstddef>

#include "game/game.h"
#include "save/progress.h"

namespace moravel {

std::string_view level_outcome_name(LevelOutcome outcome) {
    // In the order of the enumeration.
    static constexpr std::array<std::string_view, 3> NAMES = {"completed", "failed",
                                                              "game_complete"};
    // at() throws std::out_of_range for a value outside the three enumerators.
    return NAMES.at(static_cast<std::size_t>(outcome));
}

LevelEnding level_ending(const Game& game) {
    LevelEnding ending;
    ending.stem = game.level_name;
    ending.named_next = game.next_level();
    if (game.game_complete()) {
        ending.outcome = LevelOutcome::game_complete;
    } else if (ending.named_next && *ending.named_next == ending.stem) {
        ending.outcome = LevelOutcome::failed;
    } else if (ending.named_next && game.has_level(*ending.named_next)) {
        ending.next = ending.named_next;
    }
    return ending;
}

void record_level_ending(GameProgress& progress, const LevelEnding& ending) {
    if (ending.outcome == LevelOutcome::failed) return;
    progress.player_did_complete_level(ending.stem);
    if (ending.next) progress.player_did_unlock_level(*ending.next);
}

Level& start_level(Game& game, const std::string& stem, bool unlock, double now) {
    Level& level = game.load(stem, now);
    if (unlock) game.progress.player_did_unlock_level(stem);
    return level;
}

}  // namespace moravel
