#include "play/frame.h"

#include <numbers>

#include "audio/engine.h"
#include "entities/agent.h"
#include "game/game.h"
#include "input/interpreter.h"
#include "util/settings.h"
#include "world/level.h"

namespace moravel {

PlayFrame::PlayFrame(Game& game, const Settings& settings) : game_(game), settings_(settings) {}

FrameResult PlayFrame::run(const std::vector<InputEvent>& events, double dt, double now,
                           const FrameHooks& hooks, double stick) {
    FrameResult result;
    PauseOutcome pause;
    bool level_started = false;
    for (const auto& event : events) {
        PauseOutcome outcome;
        if (!handle(event, level_started, hooks, outcome)) continue;
        if (outcome.kind == PauseOutcome::END_LOOP) result.end_loop = true;
        if (outcome.kind == PauseOutcome::LEVEL_STARTED) {
            level_started = true;
            now = outcome.now;
        }
    }
    if (!level_started) turn(dt, stick);
    game_.update(now);
    result.finished = game_.finished();
    return result;
}

bool PlayFrame::handle(const InputEvent& event, bool feet_void, const FrameHooks& hooks,
                       PauseOutcome& pause) {
    const Action action = event.action;
    const bool down = event.down;
    // Turn keys are the only ones whose release matters.
    if (action == Action::TURN_LEFT) turn_left_held = down;
    if (action == Action::TURN_RIGHT) turn_right_held = down;
    if (!down) return false;
    switch (action) {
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
        case Action::PAUSE:
            if (!hooks.pause) return false;
            pause = hooks.pause();
            return true;
        default:
            // Menu, hand, clap, jump, swim and action keys do nothing during play.
            return false;
    }
}

// The step is taken, and timed, when the key goes down; a foot's release is never used.
void PlayFrame::step(const std::string& foot, double time) {
    MoveInterpretor* interpreter = game_.interpreter();
    if (interpreter == nullptr) return;
    if (interpreter->foot_pressed(foot)) interpreter->foot_released(foot, time);
}

void PlayFrame::skip(const FrameHooks& hooks) {
    bool taken = false;
    if (game_.level()) {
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
    if (hooks.volume_changed) hooks.volume_changed(game_.engine.master_volume_db());
}

void PlayFrame::turn(double dt, double stick) {
    MoveInterpretor* interpreter = game_.interpreter();
    if (dt <= 0.0 || interpreter == nullptr) return;
    double rate = settings_.turn_rate();
    double degrees = 0.0;
    if (turn_left_held) degrees += rate * dt;
    if (turn_right_held) degrees -= rate * dt;
    degrees -= stick * rate * dt;
    if (degrees != 0.0) interpreter->rotate_by(degrees * std::numbers::pi / 180.0);
}

}  // namespace moravel
