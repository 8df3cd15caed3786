#include "entities/dilemma.h"

#include <utility>

#include "audio/bank.h"
#include "audio/sound.h"

namespace moravel {

namespace {

const Property<Dilemma> DILEMMA_PROPERTIES[] = {
    {"restSound", &Dilemma::rest_sound},     {"alertSound", &Dilemma::alert_sound},
    {"thanksSound", &Dilemma::thanks_sound}, {"abandonSound", &Dilemma::abandon_sound},
    {"dilemmaID", &Dilemma::dilemma_id},     {"alertDistance", &Dilemma::alert_distance},
    {"spokenName", &Dilemma::spoken_name},
};

}  // namespace

namespace {

const std::string NO_SOUND;

}  // namespace

Dilemma::Dilemma(MessageBus& bus, std::string name, Pair position, SoundBank* bank,
                 AgentLevel* level)
    : GameAgent(bus, std::move(name), position, bank, level) {}

void Dilemma::apply_properties(const Params& properties) {
    GameAgent::apply_properties(properties);
    apply_property_table(*this, DILEMMA_PROPERTIES, properties);
}

std::vector<PropertyField> Dilemma::property_fields() const {
    return fields_with(*this, DILEMMA_PROPERTIES);
}

void Dilemma::activate() {
    state = DILEMMA_REST;
    GameAgent::activate();
}

void Dilemma::deactivate_no_callback() {
    GameAgent::deactivate_no_callback();
    // With the voice gone, the state's sound has to be entered afresh when activated again,
    // or a dilemma deactivated while resting would come back mute.
    current_sound_name.clear();
    state_at_previous_frame = 0;
    rest_deadline = -1.0;
}

const std::string& Dilemma::state_sound(std::int64_t state_number) const {
    switch (state_number) {
        case DILEMMA_ABANDONED:
            return abandon_sound;
        case DILEMMA_ALERT:
            return alert_sound;
        case DILEMMA_REST:
            return rest_sound;
        case DILEMMA_THANKED:
            return thanks_sound;
        default:
            return NO_SOUND;
    }
}

double Dilemma::play_sound(const std::string& sound_name, bool looping_wanted) {
    if (!bank || sound_name.empty()) return 0.0;
    if (sound_name == current_sound_name) {
        if (!sound) return 0.0;
        if (sound->looping() != looping_wanted) sound->set_looping(looping_wanted);
        if (looping_wanted && !sound->playing()) sound->play();
        return sound->duration();
    }
    drop_voice();
    // Forgotten with the voice: coming back to this name later must fetch and play it again.
    current_sound_name.clear();
    Sound* voice = bank->sound(sound_name);
    if (!voice) return 0.0;
    sound = voice;
    current_sound_name = sound_name;
    // Positioned or not as its playlist says: a thank-you may be heard inside the head.
    if (voice->spatialized()) update_spatialized_sound();
    voice->set_looping(looping_wanted);
    voice->play();
    return voice->duration();
}

bool Dilemma::check_collisions_with_player() {
    if (state == DILEMMA_THANKED) return false;
    if (active) {
        double reach = alert_distance * alert_distance;
        if (squared_distance(player_position, position) < reach) {
            state = DILEMMA_ALERT;
        } else if (state == DILEMMA_ALERT) {
            state = DILEMMA_ABANDONED;
        }
    }
    return GameAgent::check_collisions_with_player();
}

void Dilemma::collides_with_player() {
    GameAgent::collides_with_player();
    collected = true;
    state = DILEMMA_THANKED;
}

void Dilemma::update(double now, double dt) {
    if (!active) return;
    check_collisions_with_player();
    if (state == DILEMMA_ABANDONED && rest_deadline != -1.0 && now >= rest_deadline) {
        rest_deadline = -1.0;
        state = DILEMMA_REST;
    }
    if (state != state_at_previous_frame) {
        // Outside the table there is no sound, and the present voice goes on.
        double duration = play_sound(state_sound(state), state != DILEMMA_ABANDONED);
        rest_deadline = state == DILEMMA_ABANDONED ? now + duration : -1.0;
    }
    state_at_previous_frame = state;
    GameAgent::update(now, dt);
}

}  // namespace moravel
