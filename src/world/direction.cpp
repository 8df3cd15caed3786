#include "world/direction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "audio/sound.h"
#include "entities/collectible.h"
#include "entities/dilemma.h"
#include "entities/player.h"
#include "world/level.h"

namespace moravel {

namespace {

constexpr double DEGREES_PER_HOUR = 30.0;

// A whole phrase per hour: some languages say the hour in words or need their own form for it.
constexpr std::array<const char*, 12> CLOCK_HOURS = {
    // TRANSLATORS: the hours of a clock face laid on the player's facing: 12 is straight ahead,
    // 3 to the right, 6 behind, 9 to the left. Say them as your language says the hour.
    N_("1 o'clock"), N_("2 o'clock"),  N_("3 o'clock"),  N_("4 o'clock"),
    N_("5 o'clock"), N_("6 o'clock"),  N_("7 o'clock"),  N_("8 o'clock"),
    N_("9 o'clock"), N_("10 o'clock"), N_("11 o'clock"), N_("12 o'clock"),
};

// Degrees clockwise from the facing to `target`, through the one conversion of a world point
// into the listener's head (+x ahead, +y to the left), at level scale.
double clockwise_degrees(Pair target, Pair position, double bearing_degrees) {
    const Point3 head = normalize_to_head({target.x, target.y, 0.0}, {position.x, position.y, 0.0},
                                          bearing_degrees, 1.0);
    return std::atan2(-head.y, head.x) * 180.0 / std::numbers::pi;
}

}  // namespace

bool is_to_find(const GameAgent& agent) {
    if (!agent.active) return false;
    if (const auto* collectible = dynamic_cast<const Collectible*>(&agent))
        return !collectible->collected;
    if (const auto* character = dynamic_cast<const Dilemma*>(&agent)) return !character->collected;
    return false;
}

// A designer's spokenName is content, translated by the game data's catalogue; an object's own
// name is an identifier and is said as it is.
std::string spoken_name(const GameAgent& agent) {
    if (const auto* collectible = dynamic_cast<const Collectible*>(&agent)) {
        if (!collectible->spoken_name.empty()) return tr_level(collectible->spoken_name);
    } else if (const auto* character = dynamic_cast<const Dilemma*>(&agent)) {
        if (!character->spoken_name.empty()) return tr_level(character->spoken_name);
    }
    std::string name = agent.name;
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

int clock_hour(double clockwise_degrees) {
    const long hour = std::lround(clockwise_degrees / DEGREES_PER_HOUR) % 12;
    return hour <= 0 ? static_cast<int>(hour + 12) : static_cast<int>(hour);
}

std::string spoken_hour(int hour) {
    if (hour < 1 || hour > 12) return std::to_string(hour);
    return tr(CLOCK_HOURS[static_cast<std::size_t>(hour - 1)]);
}

long step_count(double distance, double step_length) {
    if (!(step_length > 0.0)) step_length = Player::DEFAULT_PIXELS_PER_STEP;
    return std::max(1L, std::lround(distance / step_length));
}

const GameAgent* nearest_to_find(const std::vector<std::unique_ptr<GameAgent>>& agents,
                                 Pair position) {
    const GameAgent* nearest = nullptr;
    double nearest_squared = 0.0;
    for (const auto& agent : agents) {
        if (!is_to_find(*agent)) continue;
        const double squared = squared_distance(agent->position, position);
        if (nearest == nullptr || squared < nearest_squared) {
            nearest = agent.get();
            nearest_squared = squared;
        }
    }
    return nearest;
}

std::string spoken_direction(const std::vector<std::unique_ptr<GameAgent>>& agents, Pair position,
                             double bearing_degrees, double step_length) {
    const GameAgent* nearest = nearest_to_find(agents, position);
    if (nearest == nullptr) return tr(NOTHING_TO_FIND);
    const int hour = clock_hour(clockwise_degrees(nearest->position, position, bearing_degrees));
    const long steps =
        step_count(std::sqrt(squared_distance(nearest->position, position)), step_length);
    std::string name = spoken_name(*nearest);
    // TRANSLATORS: the name said for a thing to find that has none.
    if (name.empty()) name = tr("Something");
    const std::string line =
        // TRANSLATORS: where the nearest thing to find is ("Bell, 2 o'clock, 10 steps.");
        // {name}: the thing's name as the level gives it, {hour}: the clock hour phrase ("2
        // o'clock", 12 is straight ahead), {steps}: the distance in the player's steps.
        trn("{name}, {hour}, {steps} step.", "{name}, {hour}, {steps} steps.", steps);
    return fill(line,
                {{"name", name}, {"hour", spoken_hour(hour)}, {"steps", std::to_string(steps)}});
}

std::string spoken_direction(const Level& level) {
    const Player* player = level.player();
    if (player == nullptr) return tr(NOTHING_TO_FIND);
    return spoken_direction(level.agents(), player->position, player->bearing_degrees(),
                            player->pixels_per_step);
}

}  // namespace moravel
