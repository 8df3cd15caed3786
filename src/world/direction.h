// The spoken direction, for players who cannot place a sound by ear (hearing in one ear, or
// speakers): where the nearest thing to find lies from the player, in clock hours of the
// player's facing and in steps. "Bell, 2 o'clock, 12 steps." Positions are level units,
// bearings degrees (0 facing world +x, counter-clockwise), step lengths level units. Nothing
// here owns an agent: the level does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/language.h"
#include "util/types.h"

namespace moravel {

class GameAgent;
class Level;

// Said through `tr` where they are used.
inline constexpr std::string_view NOTHING_TO_FIND = N_("Nothing to find nearby.");
inline constexpr std::string_view SPOKEN_DIRECTION_OFF = N_("Spoken direction is off.");

// Whether the player is meant to look for the agent: an active collectible not yet collected,
// or an active character not yet carried. Monsters and placed sounds never are.
bool is_to_find(const GameAgent& agent);

// The name the agent is said by: its map object's `spokenName` when given, else its object
// name with underscores read as spaces ("door_knock" is "door knock").
std::string spoken_name(const GameAgent& agent);

// The hour on a clock face laid on the player's facing, 1 to 12: 12 straight ahead, 3 to the
// right, 6 behind, 9 to the left; `clockwise_degrees` is measured from straight ahead.
int clock_hour(double clockwise_degrees);

// The distance in whole steps of `step_length`, rounded, and at least 1.
long step_count(double distance, double step_length);

// The agent to find nearest to `position`; of two as near, the first in the level's order.
// Null when there is none.
const GameAgent* nearest_to_find(const std::vector<std::unique_ptr<GameAgent>>& agents,
                                 Pair position);

// The hour as said in the player's language ("2 o'clock").
std::string spoken_hour(int hour);

// The line said for the nearest thing to find, or NOTHING_TO_FIND, in the player's language.
std::string spoken_direction(const std::vector<std::unique_ptr<GameAgent>>& agents, Pair position,
                             double bearing_degrees, double step_length);
// The same for a running level, from its player; NOTHING_TO_FIND without a player.
std::string spoken_direction(const Level& level);

}  // namespace moravel
