#include "world/surface.h"

namespace moravel {

Surface::Surface(MessageBus& bus, LevelRect rect, std::int64_t surface_id, std::int64_t z,
                 std::string name)
    : TriggerHost(bus, std::move(name),
                  Pair{rect.x + rect.width / 2.0, rect.y + rect.height / 2.0}),
      rect(rect),
      surface_id(surface_id),
      z(z) {}

void Surface::apply_properties(const Params& properties) {
    for (const auto& [key, value] : properties) {
        if (key.rfind("On", 0) == 0) continue;
        if (key == "footstepsPrefix") {
            footsteps_prefix = value_text(value);
        } else if (key == "tripBPM") {
            trip_bpm = value_number(value);
        } else if (key == "runBPM") {
            run_bpm = value_number(value);
        } else if (key == "tripSound") {
            trip_sound = value_text(value);
        } else if (key == "shuffleSound") {
            shuffle_sound = value_text(value);
        } else if (key == "z") {
            z = value_integer(value);
        } else if (key == "multipleOnEnter") {
            multiple_on_enter = value_flag(value);
        } else if (key == "surfaceId") {
            surface_id = value_integer(value);
        }
    }
}

void Surface::trigger_on_enter() {
    if (entered && !multiple_on_enter) return;
    entered = true;
    trigger("OnEnter");
}

void Surface::trigger_on_step() {
    trigger("OnStep");
}

void Surface::trigger_on_exit() {
    if (exited && !multiple_on_enter) return;
    exited = true;
    trigger("OnExit");
}

void Surface::trigger_on_exit_jumping() {
    trigger("OnExitJumping");
}

void Surface::trigger_on_exit_not_jumping() {
    trigger("OnExitNotJumping");
}

}  // namespace moravel
