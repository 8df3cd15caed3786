/*
 * Runs a placed sound agent: activation draws one voice from the bank's list, sets it up from the
 * agent's flags and plays it. A one-shot voice is then watched, and its end is reported once
 * through trigger_on_sound_end(), whether update() sees it stop or skip() cuts it short. The
 * `monitoring` flag is the shared state that keeps that report single: it is set after play, and
 * cleared on every end path, on deactivation and before each new voice.
 */
#include "entities/sound_agent.h"

#include <utility>

#include "audio/bank.h"
#include "audio/sound.h"

namespace moravel {

namespace {

// One table serves both apply_properties() and property_fields(), so a flag added here is both
// read from the map and listed.
const Property<SoundAgent> SOUND_AGENT_PROPERTIES[] = {
    {"looping", &SoundAgent::looping},
    {"skippable", &SoundAgent::skippable},
    {"onXrail", &SoundAgent::on_x_rail},
    {"onYrail", &SoundAgent::on_y_rail},
};

}  // namespace

SoundAgent::SoundAgent(MessageBus& bus, std::string name, Pair position, SoundBank* bank,
                       AgentLevel* level)
    : GameAgent(bus, std::move(name), position, bank, level) {}

void SoundAgent::apply_properties(const Params& properties) {
    GameAgent::apply_properties(properties);
    apply_property_table(*this, SOUND_AGENT_PROPERTIES, properties);
}

std::vector<PropertyField> SoundAgent::property_fields() const {
    return fields_with(*this, SOUND_AGENT_PROPERTIES);
}

void SoundAgent::activate() {
    GameAgent::activate();
    create_spatialized_sound();
}

void SoundAgent::deactivate_no_callback() {
    // Cleared before the base stops the voice, so update() never takes that stop for a natural end
    // and fires OnSoundEnd.
    monitoring = false;
    GameAgent::deactivate_no_callback();
}

void SoundAgent::create_spatialized_sound() {
    if (!bank) return;
    // Only reached with a voice when activate() is called on an active agent: the old voice
    // is stopped rather than left playing where no deactivation could ever reach it.
    drop_voice();
    // Cleared before the draw, so a list that yields no voice leaves nothing watched.
    monitoring = false;
    Sound* voice = bank->from_sound_list(sound_list);
    if (!voice) return;
    sound = voice;
    if (name.starts_with(ATMOSPHERE_AGENT_PREFIX)) voice->set_kind(SoundKind::AMBIENCE);
    voice->set_spatialized(spatialized);
    if (spatialized) update_spatialized_sound();
    voice->set_gain(gain);
    voice->set_looping(looping);
    voice->play();
    // Only one-shot voices are watched; a looping voice never stops by itself.
    monitoring = !looping;
    if (skippable && level && level->can_skip_sound(voice->name())) {
        bus.post(KTX_MESSAGE_ShowSkipButton, Params{{"soundName", voice->name()}});
    }
}

void SoundAgent::update(double now, double dt) {
    GameAgent::update(now, dt);
    // Polled: the end is noticed in the first level update after the source stops.
    if (monitoring && sound && !sound->playing()) {
        // Cleared before the trigger, so OnSoundEnd handlers that poll or skip again cannot report
        // this end a second time.
        monitoring = false;
        trigger_on_sound_end();
    }
}

bool SoundAgent::skip() {
    // False for looping sounds, already-ended sounds or non-skippable ones.
    if (!skippable || !monitoring || !sound) return false;
    sound->stop();
    monitoring = false;
    trigger_on_sound_end();
    return true;
}

void SoundAgent::trigger_on_sound_end() {
    bus.post(KTX_MESSAGE_RemoveFullScreenImage);
    if (skippable && sound && level) level->save_skippable_sound(sound->name());
    trigger("OnSoundEnd");
}

void SoundAgent::player_moved(const Params& params) {
    if (auto where = param_pair(params, "position")) {
        // E.g. on the x rail only, with the player at (12,5) and the agent at (3,8), the agent
        // moves to (12,8).
        if (on_x_rail) position.x = where->x;
        if (on_y_rail) position.y = where->y;
        if (on_x_rail || on_y_rail) update_spatialized_sound();
    }
    GameAgent::player_moved(params);
}

}  // namespace moravel
