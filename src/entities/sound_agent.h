// A sound placed in the world (map type "Sound"): atmosphere loops, narration whose end drives
// the level's script, and invisible proximity triggers. Positions are level units, gains
// linear factors. The level owns the agent; its voice is a shared sound the bank owns.
#pragma once

#include <string>

#include "entities/agent.h"

namespace moravel {

class SoundAgent : public GameAgent {
  public:
    SoundAgent(MessageBus& bus, std::string name, Pair position, SoundBank* bank,
               AgentLevel* level);

    void apply_properties(const Params& properties) override;
    std::vector<PropertyField> property_fields() const override;

    // active := true, OnActivate, then a sound picked afresh from the list.
    void activate() override;
    // Stops the voice without OnSoundEnd (deactivate() comes through here too).
    void deactivate_no_callback() override;

    // Picks one name of `sound_list` at random and plays it as the voice; an empty list or a
    // name the bank lacks leaves the agent silent (and so never ending).
    void create_spatialized_sound();
    // The base per-frame work, then the watch for the end of a one-shot sound.
    void update(double now, double dt) override;
    // Cuts a playing skippable one-shot sound short; true if it did.
    bool skip() override;
    // RemoveFullScreenImage, the skippable sound remembered as heard, then OnSoundEnd.
    void trigger_on_sound_end();
    // Rails first (the agent slides to stay level with the player), then the base handling.
    void player_moved(const Params& params) override;

    bool looping = false;    // a looping sound is never watched for its end
    bool skippable = false;  // the skip control may cut it; the level remembers it once heard
    bool on_x_rail = false;  // the agent's x follows the player's
    bool on_y_rail = false;  // the agent's y follows the player's
    // A one-shot sound is playing and its end has not been handled yet.
    bool monitoring = false;
};

}  // namespace moravel
