/*
 * Keeps the level's five capability flags, switched by bus messages, and turns foot presses and
 * releases into step actions posted on the bus. A step is a press through foot_pressed followed by
 * a release through foot_released. The release stamps that foot's time, posts the step and
 * rebuilds the feet view. The view locks the foot that stepped last for FOOT_REST_SECONDS and then
 * frees it with a shuffle. Each change to the feet map is followed by a post of the whole view.
 * Turning, jumping, swimming and hands each check one flag and post one action.
 */
#include "input/interpreter.h"

#include <algorithm>
#include <cmath>

namespace moravel {

namespace {

// Only these two strings can step; foot_time maps any other string to the right foot, so callers
// go through foot_may_step first.
bool is_foot(const std::string& foot) {
    return foot == "L" || foot == "R";
}

}  // namespace

// Each listener flips one flag. Walk, swim and player-state changes also re-post the feet view.
MoveInterpretor::MoveInterpretor(MessageBus& bus) : bus(bus) {
    listen(KTX_MESSAGE_EnableWalk, [this](const Params&) {
        player_can_walk = true;
        update_feet_view();
    });
    listen(KTX_MESSAGE_DisableWalk, [this](const Params&) {
        player_can_walk = false;
        update_feet_view();
    });
    listen(KTX_MESSAGE_EnableRotation, [this](const Params&) { player_can_rotate = true; });
    listen(KTX_MESSAGE_DisableRotation, [this](const Params&) { player_can_rotate = false; });
    listen(KTX_MESSAGE_EnableJump, [this](const Params&) { player_can_jump = true; });
    listen(KTX_MESSAGE_DisableJump, [this](const Params&) { player_can_jump = false; });
    listen(KTX_MESSAGE_EnableHands, [this](const Params&) { player_can_use_hands = true; });
    listen(KTX_MESSAGE_DisableHands, [this](const Params&) { player_can_use_hands = false; });
    listen(KTX_MESSAGE_EnableSwim, [this](const Params&) {
        player_can_swim = true;
        update_feet_view();
    });
    listen(KTX_MESSAGE_DisableSwim, [this](const Params&) {
        player_can_swim = false;
        update_feet_view();
    });
    listen(KTX_MESSAGE_SetControlSettingsToDefault,
           [this](const Params&) { set_settings_to_default(); });
    listen(KTX_MESSAGE_PlayerStateDidChange, [this](const Params& params) {
        if (const Value* state = param(params, "state")) {
            // A missing or non-integer state keeps the previous value as the fallback.
            player_state = value_integer(*state, player_state);
        }
        update_feet_view();
    });
    listen(KTX_INTERNAL_UpdateFeetView, [this](const Params&) { update_feet_view(); });
}

MoveInterpretor::~MoveInterpretor() = default;

void MoveInterpretor::listen(std::string_view name, std::function<void(const Params&)> action) {
    subscriptions_.add(name, [action = std::move(action)](Params& params) { action(params); });
}

std::optional<double>& MoveInterpretor::foot_time(const std::string& foot) {
    return foot == "L" ? last_left_foot_time : last_right_foot_time;
}

bool MoveInterpretor::foot_may_step(const std::string& foot) const {
    // The foot resting after the last step is FOOT_OFF in the view and is refused here, while the
    // other foot stays free; a PRESSED foot may still step.
    if (!player_can_walk || player_state == PLAYER_STATE_TRIPPED || !is_foot(foot)) return false;
    auto entry = feet.find(foot);
    return entry != feet.end() && entry->second != FOOT_OFF;
}

void MoveInterpretor::post_feet_view() {
    Params view;
    for (const auto& [foot, availability] : feet) view[foot] = availability;
    bus.post(KTX_MESSAGE_UpdateFeetView, std::move(view));
}

void MoveInterpretor::update_feet_view(std::optional<double> time) {
    const double now = time.value_or(bus.now);
    // Walk off or tripped turns both feet off without touching their stamps, so the rest resumes
    // from the old times once walking returns.
    if (!player_can_walk || player_state == PLAYER_STATE_TRIPPED) {
        feet = {{"L", std::string(FOOT_OFF)}, {"R", std::string(FOOT_OFF)}};
        post_feet_view();
        return;
    }
    TextMap view;
    for (const std::string foot : {"L", "R"}) {
        const std::optional<double>& stamp = foot_time(foot);
        // The gap is taken as an absolute value so a clock that moved backwards still counts as
        // elapsed time; it is capped at 100. Example: stamp 3.0 and now 4.5 give a gap of 1.5,
        // which is under 2.0, so the foot stays off.
        const double gap = stamp ? std::min(std::abs(now - *stamp), GAP_CAP_SECONDS) : 0.0;
        const bool stepped_last = last_foot_button_pressed == foot;
        if (stepped_last && gap < FOOT_REST_SECONDS) {
            view[foot] = FOOT_OFF;
            continue;
        }
        view[foot] = FOOT_ON;
        // A rest that ended between 2 and 99 seconds ago frees the foot with exactly one shuffle.
        // A gap of 150 is capped to 100 and frees the foot with no shuffle.
        if (stepped_last && gap < SILENT_FREE_SECONDS) {
            // Cleared before the post, so nothing the shuffle sets off can shuffle twice.
            last_foot_button_pressed = "N";
            bus.post(KTX_ACTION_Shuffle);
        }
    }
    feet = std::move(view);
    post_feet_view();
}

bool MoveInterpretor::foot_pressed(const std::string& foot) {
    if (!foot_may_step(foot)) return false;
    feet[foot] = FOOT_PRESSED;
    post_feet_view();
    return true;
}

bool MoveInterpretor::foot_released(const std::string& foot, double time) {
    if (!foot_may_step(foot)) return false;
    // The stamp and last_foot_button_pressed are set before the rebuild, so the rebuild sees this
    // foot with a gap of 0 and locks it.
    foot_time(foot) = time;
    bus.post(KTX_ACTION_OneStep, Params{{"lastFoot", foot}, {"time", time}});
    last_foot_button_pressed = foot;
    update_feet_view(time);
    // Counted from the foot's own time: the bus clock lags input events by up to a frame,
    // and a re-evaluation that lands early would miss the end of the rest and the shuffle.
    for (double delay : {FEET_REFRESH_SECONDS, FOOT_REST_SECONDS}) {
        // Example: a step at 5.0 read when bus.now is 5.02 schedules re-evaluations after 0.08 and
        // 1.98 seconds, which land at 5.1 and 7.0; a delay already past is clamped to 0.
        bus.post_after(std::max(0.0, delay + time - bus.now), KTX_INTERNAL_UpdateFeetView);
    }
    return true;
}

bool MoveInterpretor::rotate_by(double angle) {
    if (!player_can_rotate) return false;
    bus.post(KTX_ACTION_RotatePlayerFromAngle, Params{{"angle", angle}});
    return true;
}

bool MoveInterpretor::rotate_to(double angle) {
    if (!player_can_rotate) return false;
    bus.post(KTX_ACTION_RotatePlayerToFixedAngle, Params{{"angle", angle}});
    return true;
}

bool MoveInterpretor::jump() {
    if (!player_can_jump) return false;
    bus.post(KTX_ACTION_Jump);
    update_feet_view();
    return true;
}

bool MoveInterpretor::swim(const std::string& foot) {
    if (!player_can_swim) return false;
    bus.post(KTX_ACTION_Swim, Params{{"lastFoot", foot}});
    return true;
}

bool MoveInterpretor::hand(const std::string& side) {
    if (!player_can_use_hands) return false;
    bus.post(KTX_ACTION_Hands, Params{{"hand", side}});
    return true;
}

void MoveInterpretor::action_button() {
    bus.post(KTX_MESSAGE_ActionButtonPressed);
}

// Unlike the constructor's all-false flags, the defaults allow walking, turning and hands but not
// jumping or swimming.
void MoveInterpretor::set_settings_to_default() {
    player_can_walk = true;
    player_can_rotate = true;
    player_can_jump = false;
    player_can_use_hands = true;
    player_can_swim = false;
    update_feet_view();
}

bool MoveInterpretor::allows(Capability capability) const {
    switch (capability) {
        case Capability::WALK:
            return player_can_walk;
        case Capability::TURN:
            return player_can_rotate;
        case Capability::JUMP:
            return player_can_jump;
        case Capability::HANDS:
            return player_can_use_hands;
        case Capability::SWIM:
            return player_can_swim;
    }
    // Reached only for a value outside the five enumerators.
    return false;
}

std::vector<std::string_view> MoveInterpretor::allowed_words(
    std::span<const CapabilityWord> words) const {
    std::vector<std::string_view> allowed;
    for (const CapabilityWord& entry : words) {
        if (allows(entry.capability)) allowed.push_back(entry.word);
    }
    return allowed;
}

std::string MoveInterpretor::describe_state() const {
    std::string text;
    for (std::string_view word : allowed_words(STATE_WORDS)) {
        if (!text.empty()) text += ", ";
        text += word;
    }
    return text.empty() ? "controls locked" : text;
}

}  // namespace moravel
