/*
 * Turns simulator events into one-line JSON trace records and derives sound events by comparing
 * snapshots. `params_to_json` converts bus parameters. `TraceWriter`'s `bus`, `sound` and `record`
 * methods each build an object with "t" first and hand it to `write`, which prints it and counts
 * it. `SoundWatcher` keeps one `Look` per live sound of the bank, matched by index. `compare` runs
 * once a frame with the audio seconds rendered since its last call, and `level_unloading` must
 * come before the bank's sounds go, after which the looks start empty.
 */
#include "shell/sim_trace.h"

#include <cmath>
#include <variant>

#include "audio/bank.h"
#include "audio/sound.h"

namespace moravel {

namespace {

nlohmann::ordered_json value_to_json(const Value& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Pair>) {
                return nlohmann::ordered_json::array({v.x, v.y});
            } else if constexpr (std::is_same_v<T, TextMap>) {
                nlohmann::ordered_json object = nlohmann::ordered_json::object();
                for (const auto& [key, text] : v) object[key] = text;
                return object;
            } else {
                return v;
            }
        },
        value);
}

// Far more than a sample at any rate, far less than a frame at any sane frame rate.
constexpr double OFFSET_TOLERANCE = 0.002;

}  // namespace

nlohmann::ordered_json params_to_json(const Params& params) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : params) object[key] = value_to_json(value);
    return object;
}

TraceWriter::TraceWriter(std::ostream& out, std::vector<std::string> bus_filters)
    : out_(out), bus_filters_(std::move(bus_filters)) {}

void TraceWriter::bus(double t, const std::string& name, const Params& params) {
    // A name is kept when any filter is a substring of it: with filters "walk" and "door",
    // "player.walk" passes and "bell" is dropped before any JSON is built.
    if (!bus_filters_.empty()) {
        bool kept = false;
        for (const auto& text : bus_filters_) {
            if (name.find(text) != std::string::npos) kept = true;
        }
        if (!kept) return;
    }
    nlohmann::ordered_json line;
    line["t"] = t;
    line["bus"] = name;
    line["p"] = params_to_json(params);
    write(line);
}

void TraceWriter::sound(double t, const std::string& event, const Sound& sound) {
    nlohmann::ordered_json line;
    line["t"] = t;
    line["sound"] = event;
    line["name"] = sound.name();
    line["spatial"] = sound.spatialized();
    line["pos"] = nlohmann::ordered_json::array({sound.planar().x, sound.planar().y});
    line["gain"] = sound.gain();
    line["loop"] = sound.looping();
    write(line);
}

void TraceWriter::record(double t, const std::string& key, nlohmann::ordered_json value) {
    nlohmann::ordered_json line;
    line["t"] = t;
    line[key] = std::move(value);
    write(line);
}

void TraceWriter::record(double t, nlohmann::ordered_json fields) {
    nlohmann::ordered_json line;
    line["t"] = t;
    // Fields are set after "t", so a field named "t" overwrites the time in place rather than
    // adding a second key.
    for (auto& [key, value] : fields.items()) line[key] = value;
    write(line);
}

void TraceWriter::write(const nlohmann::ordered_json& line) {
    // Non-finite numbers (an unmeasured tempo) become null rather than invalid JSON.
    out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    ++lines_;
}

SoundWatcher::Look SoundWatcher::look_at(const Sound& sound) {
    Look look;
    look.has_source = sound.source().has_value();
    look.playing = sound.playing();
    look.paused = sound.paused();
    look.offset = sound.offset();
    return look;
}

// A sound that kept playing is `rendered` seconds further on (wrapped, when looping); one that
// is clearly elsewhere was started again from the beginning.
bool SoundWatcher::restarted(const Sound& sound, const Look& before, const Look& now,
                             double rendered) const {
    // Example: a looping sound of duration 2.0 with before.offset 1.99 and rendered 0.02 gives
    // fmod(2.01, 2.0) = 0.01, so an offset of 0.01 is continued play. The duration check keeps
    // fmod away from a zero divisor.
    double expected = before.offset + rendered;
    if (sound.looping() && sound.duration() > 0.0) expected = std::fmod(expected, sound.duration());
    if (std::abs(now.offset - expected) <= OFFSET_TOLERANCE) return false;
    // A loop that wrapped within the tolerance of its end.
    if (sound.looping() &&
        std::abs(std::abs(now.offset - expected) - sound.duration()) <= OFFSET_TOLERANCE) {
        // Here the expected offset reached 1.999 without wrapping while the sound already reads
        // 0.0005: |0.0005 - 1.999| = 1.9985, which is 0.0015 from the 2.0 duration, inside the
        // tolerance.
        return false;
    }
    return true;
}

void SoundWatcher::compare(const SoundBank& bank, double t, double rendered) {
    const auto& live = bank.live_sounds();
    // Growing fills the new slots with an all-false Look, so a sound that appears already playing
    // is reported as a play; shrinking drops the looks past the end.
    looks_.resize(live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        const Sound& sound = *live[i];
        Look before = looks_[i];
        Look now = look_at(sound);
        if (now.playing) {
            // Rendered time is 0 because a paused sound should not have moved: an unchanged offset
            // is a resume, anything else is reported as a play.
            if (before.paused && !restarted(sound, before, now, 0.0)) {
                trace_.sound(t, "resume", sound);
            } else if (!before.playing || restarted(sound, before, now, rendered)) {
                trace_.sound(t, "play", sound);
            }
        } else if (now.paused) {
            if (!before.paused) {
                // A sound started and paused within one frame is reported as both, play first.
                if (!before.playing) trace_.sound(t, "play", sound);
                trace_.sound(t, "pause", sound);
            }
        } else if (before.has_source && !now.has_source) {
            // Only losing the source counts as a stop; a sound that is neither playing nor paused
            // but keeps its source gives no record.
            trace_.sound(t, "stop", sound);
        }
        looks_[i] = now;
    }
}

void SoundWatcher::level_unloading(const SoundBank& bank, double t) {
    const auto& live = bank.live_sounds();
    // Both bounds are checked because the bank may have grown since the last compare; sounds
    // without a look yet get no stop.
    for (std::size_t i = 0; i < live.size() && i < looks_.size(); ++i) {
        if (looks_[i].has_source) trace_.sound(t, "stop", *live[i]);
    }
    looks_.clear();
}

}  // namespace moravel
