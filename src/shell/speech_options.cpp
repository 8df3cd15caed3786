#include "shell/speech_options.h"

#include <algorithm>
#include <cmath>

#include "accessibility/speech.h"
#include "shell/console.h"
#include "util/language.h"
#include "util/settings.h"

namespace moravel {

namespace {

// The reporter's backend of the moment; null without a reporter.
SpeechBackend* current_speech(Reporter* reporter) {
    return reporter != nullptr ? &reporter->speech() : nullptr;
}

std::string kind_of(const SpeechBackend* speech) {
    return speech != nullptr ? speech->name() : "null";
}

// The system's default first (the empty name), then each installed voice once.
std::vector<std::string> voice_choices(const std::vector<std::string>& installed) {
    std::vector<std::string> choices{""};
    for (const std::string& name : installed) {
        if (!name.empty() && std::find(choices.begin(), choices.end(), name) == choices.end())
            choices.push_back(name);
    }
    return choices;
}

// The voice `step` choices away from the one in use, round past either end.
std::string stepped_voice(const std::vector<std::string>& choices, const std::string& current,
                          int step) {
    const auto found = std::find(choices.begin(), choices.end(), current);
    const long index = found == choices.end() ? 0 : found - choices.begin();
    const long count = static_cast<long>(choices.size());
    return choices[static_cast<std::size_t>(((index + step) % count + count) % count)];
}

}  // namespace

std::string speech_rate_label(int rate, std::string_view kind) {
    // A kind without a voice of the game's own: nothing to change here.
    if (!speech_kind_has_own_voice(kind)) {
        return kind == "null" ? tr("Speech rate, unavailable")
                              : tr("Speech rate, set by your screen reader");
    }
    std::string text;
    if (rate <= SPEECH_RATE_SLOWEST) {
        // TRANSLATORS: {rate}: the speech rate, a whole number from -10 to 10.
        text = tr("Speech rate, {rate}, slowest");
    } else if (rate >= SPEECH_RATE_FASTEST) {
        // TRANSLATORS: {rate}: the speech rate, a whole number from -10 to 10.
        text = tr("Speech rate, {rate}, fastest");
    } else {
        // TRANSLATORS: {rate}: the speech rate, a whole number from -10 to 10.
        text = tr("Speech rate, {rate}");
    }
    return fill(text, {{"rate", std::to_string(rate)}});
}

std::string voice_label(std::string_view voice, const std::vector<std::string>& installed,
                        std::string_view kind) {
    if (!speech_kind_has_own_voice(kind))
        return kind == "null" ? tr("Voice, unavailable") : tr("Voice, set by your screen reader");
    if (voice.empty()) return tr("Voice, system default");
    if (std::find(installed.begin(), installed.end(), voice) == installed.end()) {
        // TRANSLATORS: {voice}: the name of the voice the settings ask for, which is missing.
        return fill(tr("Voice, system default, {voice} is not installed"),
                    {{"voice", std::string(voice)}});
    }
    // TRANSLATORS: {voice}: an installed voice's name.
    return fill(tr("Voice, {voice}"), {{"voice", std::string(voice)}});
}

int speech_rate(const Settings& settings) {
    return static_cast<int>(std::lround(settings.get(SPEECH_RATE_KEY)));
}

std::string installed_voice(const Settings& settings, const std::vector<std::string>& installed) {
    const std::string voice = settings.get_text(SPEECH_VOICE_KEY);
    const bool there = std::find(installed.begin(), installed.end(), voice) != installed.end();
    return there ? voice : std::string();
}

void apply_speech_settings(const Settings& settings, SpeechBackend& speech) {
    if (!speech_kind_has_own_voice(speech.name())) return;
    speech.set_rate(speech_rate(settings));
    speech.set_language(current_language());
    // Listing the voices asks the engine; the default needs no list.
    const bool named = !settings.get_text(SPEECH_VOICE_KEY).empty();
    speech.set_voice(named ? installed_voice(settings, speech.voices()) : std::string());
}

MenuItem speech_rate_row(Settings& settings, Reporter* reporter) {
    MenuItem item;
    item.label = speech_rate_label(speech_rate(settings), kind_of(current_speech(reporter)));
    item.action = MenuAction::adjust;
    item.adjust = [&settings, reporter](int step) {
        SpeechBackend* speech = current_speech(reporter);
        const std::string kind = kind_of(speech);
        if (!speech_kind_has_own_voice(kind)) return speech_rate_label(0, kind);
        settings.set(SPEECH_RATE_KEY, speech_rate(settings) + step);
        const int rate = speech_rate(settings);
        speech->set_rate(rate);
        return speech_rate_label(rate, kind);
    };
    return item;
}

MenuItem voice_row(Settings& settings, Reporter* reporter) {
    SpeechBackend* speech = current_speech(reporter);
    const std::string kind = kind_of(speech);
    const std::vector<std::string> installed =
        speech_kind_has_own_voice(kind) ? speech->voices() : std::vector<std::string>{};
    MenuItem item;
    item.label = voice_label(settings.get_text(SPEECH_VOICE_KEY), installed, kind);
    item.action = MenuAction::adjust;
    item.adjust = [&settings, reporter](int step) {
        SpeechBackend* speech = current_speech(reporter);
        const std::string kind = kind_of(speech);
        if (!speech_kind_has_own_voice(kind)) return voice_label({}, {}, kind);
        const std::vector<std::string> installed = speech->voices();
        const std::string current = installed_voice(settings, installed);
        const std::string chosen = stepped_voice(voice_choices(installed), current, step);
        // A step that lands where it started keeps a saved voice that is not installed.
        if (chosen != current) {
            settings.set_text(SPEECH_VOICE_KEY, chosen);
            speech->set_voice(chosen);
        }
        return voice_label(settings.get_text(SPEECH_VOICE_KEY), installed, kind);
    };
    return item;
}

}  // namespace moravel
