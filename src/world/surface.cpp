#include "world/surface.h"

#include <utility>

#include "core/properties.h"

namespace moravel {

namespace {

// The ground's keys, for surfaces and the Room alike. Unreadable numbers give 0 (the rule of
// core/properties.h): a tempo limit of 0 leaves the player's previous limit in force here.
const Property<Surface> SURFACE_PROPERTIES[] = {
    {"footstepsPrefix", &Surface::footsteps_prefix},
    {"tripBPM", &Surface::trip_bpm},
    {"runBPM", &Surface::run_bpm},
    {"tripSound", &Surface::trip_sound},
    {"shuffleSound", &Surface::shuffle_sound},
    {"z", &Surface::z},
    {"multipleOnEnter", &Surface::multiple_on_enter},
    {"surfaceId", &Surface::surface_id},
};

}  // namespace

Surface::Surface(MessageBus& bus, LevelRect rect, std::int64_t surface_id, std::int64_t z,
                 std::string name)
    : TriggerHost(bus, std::move(name),
                  Pair{rect.x + rect.width / 2.0, rect.y + rect.height / 2.0}),
      rect(rect),
      surface_id(surface_id),
      z(z) {}

void Surface::apply_properties(const Params& properties) {
    apply_property_table(*this, SURFACE_PROPERTIES, properties);
}

std::vector<PropertyField> Surface::property_fields() const {
    return describe_property_table(*this, SURFACE_PROPERTIES);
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
