// A thing the player walks into (map type "Collectible"): notes, doors, exits. It sounds a
// positioned beacon while active, and collecting it plays a sound in the listener's head, then
// chains to the next collectible and fires OnSoundEnd. Positions are level units, gains linear
// factors. The level owns the collectible; its voice is a shared sound the bank owns.
#pragma once

#include <string>
#include <string_view>

#include "entities/agent.h"

namespace moravel {

class Sound;

// Which of its sounds a collectible's voice is playing.
enum class CollectiblePhase { idle, intro, loop, collect };

class Collectible : public GameAgent {
  public:
    // The beacon's playback gain.
    static constexpr double BEACON_GAIN = 0.63;
    // Wet gain stored on the intro and the beacon; the reverb send itself is at full level.
    static constexpr double POSITIONED_WET_GAIN = 0.05;
    // A collect sound of this name stands for the ending the player's choices have earned.
    static constexpr std::string_view DILEMMA_OUTCOME = "dilemmaOutcome";

    Collectible(MessageBus& bus, std::string name, Pair position, SoundBank* bank,
                AgentLevel* level);

    void apply_properties(const Params& properties) override;
    std::vector<PropertyField> property_fields() const override;

    // active := true, OnActivate, then the intro (or the beacon straight away).
    void activate() override;
    // Re-arms: `collected` cleared and the phase idle, then the voice dropped and inactive.
    // A collection cut short this way never finishes (no chain, no OnSoundEnd).
    void deactivate_no_callback() override;

    // The intro at the collectible, once; without an intro (a name under 2 characters, or no
    // beacon to follow it, or a name the bank lacks) the beacon starts at once.
    void play_intro_sound();
    // The looping beacon at the collectible; a name the bank lacks leaves it silent but
    // collectable.
    void start_loop();
    // Collection: once until re-armed. OnCollide, then the collect sound.
    void collides_with_player() override;
    // The collect sound in the head ("dilemmaOutcome" resolved by the level once), or an
    // immediate finish when there is none.
    void play_collect_sound();
    // The base per-frame work, then the watch for the end of the intro or the collect sound.
    void update(double now, double dt) override;

    std::string intro_sound;
    std::string loop_sound;
    std::string collect_sound;
    std::string next_collectible;  // activated once this one is collected
    // What the spoken direction calls it; empty: its object name.
    std::string spoken_name;

    bool collected = false;
    CollectiblePhase phase = CollectiblePhase::idle;

  private:
    // Deactivate (re-arming), enqueue the next collectible's activation, OnSoundEnd.
    void finish_collect();
    // Spatialised, at the collectible, sent to the reverb.
    void set_up_positioned(Sound& voice) const;
};

}  // namespace moravel
