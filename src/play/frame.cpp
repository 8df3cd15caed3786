/*
 * Runs one frame of play: run hands each key-down event, in order, to handle, which sends foot
 * presses to the move interpreter and other actions to the caller's hooks. A pause whose flow
 * starts another level voids the rest of the frame's foot presses and its turning, and moves `now`
 * onto the new level's clock. After the events, the held turning becomes one rotation, the driver
 * updates at `now`, and the level's finished state is read into the result.
 */
#include "play/frame.h"

#include <numbers>

#include "audio/engine.h"
#include "entities/agent.h"
#include "game/game.h"
#include "input/interpreter.h"
#include "shell/menu.h"
#include "util/language.h"
#include "util/settings.h"
#include "world/direction.h"
#include "world/level.h"

namespace moravel {

// The stick's rate comes from the input; the held-actions form below always gives a stick of 0.
TurnControls turn_controls(const Input& input) {
    return {input.is_held(Action::TURN_LEFT), input.is_held(Action::TURN_RIGHT), input.turn_rate()};
}

TurnControls turn_controls(const HeldActions& held) {
    return {held.contains(Action::TURN_LEFT), held.contains(Action::TURN_RIGHT), 0.0};
}

PlayFrame::PlayFrame(Game& game, const Settings& settings) : game_(game), settings_(settings) {}

FrameResult PlayFrame::run(const std::vector<InputEvent>& events, double dt, double now,
                           const FrameHooks& hooks, const TurnControls& turning) {
    FrameResult result;
    PauseOutcome pause;
    bool level_started = false;
    for (const auto& event : events) {
        PauseOutcome outcome;
        // handle returns true only for a pause with a hook, so only then is its outcome read.
        if (!handle(event, level_started, hooks, outcome)) continue;
        if (outcome.kind == PauseOutcome::END_LOOP) result.end_loop = true;
        if (outcome.kind == PauseOutcome::LEVEL_STARTED) {
            level_started = true;
            now = outcome.now;
        }
    }
    // After a level start, the held turning is skipped, since it belongs to the interpreter that
    // was replaced.
    if (!level_started) turn(dt, turning);
    game_.update(now);
    result.finished = game_.finished();
    return result;
}

bool PlayFrame::handle(const InputEvent& event, bool feet_void, const FrameHooks& hooks,
                       PauseOutcome& pause) {
    // A release only changes what is held, which the turning reads.
    if (!event.down) return false;
    switch (event.action) {
        case Action::FOOT_LEFT:
            if (!feet_void) step("L", event.time);
            return false;
        case Action::FOOT_RIGHT:
            if (!feet_void) step("R", event.time);
            return false;
        case Action::SKIP:
            skip(hooks);
            return false;
        case Action::VOLUME_UP:
            change_volume(VOLUME_STEP_DB, hooks);
            return false;
        case Action::VOLUME_DOWN:
            change_volume(-VOLUME_STEP_DB, hooks);
            return false;
        case Action::REVIEW_PREVIOUS:
        case Action::REVIEW_NEXT:
        case Action::REVIEW_NEWEST:
        case Action::KEYS_HELP:
            if (hooks.spoken) hooks.spoken(event.action);
            return false;
        case Action::WHERE:
            if (hooks.say) hooks.say(where_to_go());
            return false;
        case Action::PAUSE:
            if (!hooks.pause) return false;
            pause = hooks.pause();
            return true;
        default:
            // Turning goes by what is held; menu, hand, clap, jump, swim and action keys do
            // nothing during play.
            return false;
    }
}

// The step is taken, and timed, when the key goes down; a foot's release is never used.
void PlayFrame::step(const std::string& foot, double time) {
    // With no interpreter, the press is dropped.
    MoveInterpretor* interpreter = game_.interpreter();
    if (interpreter == nullptr) return;
    // The release is given only when the interpreter takes the press. It comes at once, with the
    // key-down time, so the press alone makes the step.
    if (interpreter->foot_pressed(foot)) interpreter->foot_released(foot, time);
}

void PlayFrame::skip(const FrameHooks& hooks) {
    bool taken = false;
    if (game_.level()) {
        // The search stops at the first agent that takes the skip, so one request skips at most
        // one agent. With no level, `taken` stays false and the hook is still called.
        for (const auto& agent : game_.level()->agents()) {
            if (agent->skip()) {
                taken = true;
                break;
            }
        }
    }
    if (hooks.skipped) hooks.skipped(taken);
}

void PlayFrame::change_volume(double db, const FrameHooks& hooks) {
    game_.engine.adjust_master_volume(db);
    // The hook gets the volume read back from the engine after the change, not the requested step.
    if (hooks.volume_changed) hooks.volume_changed(game_.engine.master_volume_db());
}

std::string PlayFrame::where_to_go() const {
    if (!spoken_direction_on(settings_)) return tr(SPOKEN_DIRECTION_OFF);
    const Level* level = game_.level();
    return level != nullptr ? spoken_direction(*level) : tr(NOTHING_TO_FIND);
}

void PlayFrame::turn(double dt, const TurnControls& turning) {
    MoveInterpretor* interpreter = game_.interpreter();
    // A dt of zero, as on the first frame, turns nothing.
    if (dt <= 0.0 || interpreter == nullptr) return;
    double rate = settings_.turn_rate();
    double degrees = 0.0;
    // Positive degrees turn left. At 90 degrees a second and a dt of 1/120, a held left key gives
    // 0.75 degrees. Both keys held cancel out, and a stick at 1 turns right like the right key.
    if (turning.left) degrees += rate * dt;
    if (turning.right) degrees -= rate * dt;
    degrees -= turning.stick * rate * dt;
    // Only a non-zero turn reaches the interpreter, converted to radians.
    if (degrees != 0.0) interpreter->rotate_by(degrees * std::numbers::pi / 180.0);
}

}  // namespace moravel
