// A rectangle of floor with its ground settings and the latched triggers for arriving
// on it, stepping on it and leaving it. Coordinates are world units (map pixels); tempo
// limits are steps per minute. The level owns its surfaces; a surface borrows the bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/tiled.h"
#include "core/properties.h"
#include "core/triggers.h"

namespace moravel {

inline constexpr double DEFAULT_TRIP_BPM = 280.0;
inline constexpr double DEFAULT_RUN_BPM = 180.0;

class Surface : public TriggerHost {
  public:
    Surface(MessageBus& bus, LevelRect rect, std::int64_t surface_id = 0, std::int64_t z = 0,
            std::string name = "");

    // Applies the export's settable properties this class knows; keys starting with "On"
    // and every unknown key are passed over.
    void apply_properties(const Params& properties);
    // The ground's keys with this surface's values (see core/properties.h).
    std::vector<PropertyField> property_fields() const;
    bool contains(double x, double y) const { return rect.contains(x, y); }

    void trigger_on_enter();
    void trigger_on_step();
    void trigger_on_exit();
    void trigger_on_exit_jumping();
    void trigger_on_exit_not_jumping();

    LevelRect rect;
    std::int64_t surface_id = 0;
    std::int64_t z = 0;
    bool player_is_on_surface = false;
    bool multiple_on_enter = false;
    bool entered = false;
    bool exited = false;
    std::string footsteps_prefix;
    double trip_bpm = DEFAULT_TRIP_BPM;
    double run_bpm = DEFAULT_RUN_BPM;
    std::string trip_sound;
    std::string shuffle_sound;
};

}  // namespace moravel
