/*
 * Runs a collectible's voice through phases: activation plays the intro, each update polls for the
 * intro's end and switches to the looping beacon, a hit plays the collect sound, and the end of
 * that sound finishes the collection. Finishing deactivates it, which re-arms `collected`, queues
 * the next collectible's activation and fires OnSoundEnd. The phase records which sound is
 * playing, so the poll knows what an ended sound means.
 */
#include "entities/collectible.h"

#include <utility>

#include "audio/bank.h"
#include "audio/sound.h"

namespace moravel {

namespace {

const Property<Collectible> COLLECTIBLE_PROPERTIES[] = {
    {"introSound", &Collectible::intro_sound},
    {"loopSound", &Collectible::loop_sound},
    {"collectSound", &Collectible::collect_sound},
    {"nextCollectible", &Collectible::next_collectible},
    {"spokenName", &Collectible::spoken_name},
};

}  // namespace

Collectible::Collectible(MessageBus& bus, std::string name, Pair position, SoundBank* bank,
                         AgentLevel* level)
    : GameAgent(bus, std::move(name), position, bank, level) {}

void Collectible::apply_properties(const Params& properties) {
    GameAgent::apply_properties(properties);
    apply_property_table(*this, COLLECTIBLE_PROPERTIES, properties);
}

std::vector<PropertyField> Collectible::property_fields() const {
    return fields_with(*this, COLLECTIBLE_PROPERTIES);
}

void Collectible::activate() {
    // OnActivate runs before the intro starts.
    GameAgent::activate();
    play_intro_sound();
}

void Collectible::deactivate_no_callback() {
    collected = false;
    phase = CollectiblePhase::idle;
    GameAgent::deactivate_no_callback();
}

void Collectible::set_up_positioned(Sound& voice) const {
    voice.set_spatialized(true);
    voice.set_planar(position.x, position.y, 0.0);
    voice.set_send_to_reverb(true);
    voice.set_wet_gain(POSITIONED_WET_GAIN);
}

void Collectible::play_intro_sound() {
    if (!bank) return;
    // An intro is only a lead-in to the beacon; without a beacon it would be a false promise.
    if (intro_sound.size() < 2 || loop_sound.empty()) {
        start_loop();
        return;
    }
    drop_voice();
    Sound* intro = bank->sound(intro_sound);
    if (!intro) {
        start_loop();
        return;
    }
    sound = intro;
    set_up_positioned(*intro);
    intro->set_looping(false);
    intro->play();
    phase = CollectiblePhase::intro;
}

void Collectible::start_loop() {
    if (!bank) return;
    drop_voice();
    Sound* beacon = bank->sound(loop_sound);
    if (!beacon) {
        phase = CollectiblePhase::idle;
        return;
    }
    sound = beacon;
    set_up_positioned(*beacon);
    beacon->set_gain(BEACON_GAIN);
    beacon->set_looping(true);
    // Places the voice before it plays; this also runs the facing test.
    update_spatialized_sound();
    beacon->play();
    phase = CollectiblePhase::loop;
}

void Collectible::collides_with_player() {
    // The `collected` latch stops each frame spent inside the radius from replaying the collect
    // sound.
    if (!active || collected) return;
    collected = true;
    GameAgent::collides_with_player();
    play_collect_sound();
}

void Collectible::play_collect_sound() {
    drop_voice();
    std::string sound_name = collect_sound;
    // Worked out once: a second collection of the same collectible replays the same ending.
    if (sound_name == DILEMMA_OUTCOME && level) {
        sound_name = level->solve_dilemmas();
        collect_sound = sound_name;
    }
    Sound* voice = bank ? bank->sound(sound_name) : nullptr;
    if (!voice) {
        finish_collect();
        return;
    }
    sound = voice;
    // Not positioned, so the collect sound is heard inside the head.
    voice->set_spatialized(false);
    voice->set_looping(false);
    voice->play();
    phase = CollectiblePhase::collect;
}

void Collectible::finish_collect() {
    // Deactivating clears `collected` and the phase, so a collectible activated again can be
    // collected again.
    deactivate();
    phase = CollectiblePhase::idle;
    // Queued like the trigger statements around it, so OnDeactivate's messages, this
    // activation and OnSoundEnd's messages arrive in that order.
    if (!next_collectible.empty()) {
        bus.enqueue(KTX_MESSAGE_ActivateAgentWithName, Params{{"name", next_collectible}});
    }
    trigger("OnSoundEnd");
}

void Collectible::update(double now, double dt) {
    GameAgent::update(now, dt);
    // Polled: an end is noticed in the first level update after the sound stops.
    if (!active || !sound || sound->playing()) return;
    if (phase == CollectiblePhase::intro) {
        start_loop();
    } else if (phase == CollectiblePhase::collect) {
        phase = CollectiblePhase::idle;
        finish_collect();
    }
}

}  // namespace moravel
