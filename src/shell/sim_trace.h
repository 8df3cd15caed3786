// The simulator's trace: one JSON object a line, in the order things happen, each with "t", the
// level clock in seconds. Bus deliveries, sound starts and stops, the level's life and the
// frame's own actions. The writer borrows its stream; the sound watcher borrows the bank it
// compares and must be told before that bank goes away.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/messages.h"

namespace moravel {

class Sound;
class SoundBank;

// A bus parameter map as JSON: text as strings, numbers as numbers, truth values as booleans,
// pairs as [x, y], maps as objects.
nlohmann::ordered_json params_to_json(const Params& params);

class TraceWriter {
  public:
    // `bus_filters`: keep only bus records whose message name contains one of these texts
    // (all of them when empty). Other records are always kept.
    TraceWriter(std::ostream& out, std::vector<std::string> bus_filters = {});

    void bus(double t, const std::string& name, const Params& params);
    void sound(double t, const std::string& event, const Sound& sound);
    // {"t": t, key: value}
    void record(double t, const std::string& key, nlohmann::ordered_json value);
    // Any record whose fields after "t" are given.
    void record(double t, nlohmann::ordered_json fields);

    std::size_t lines() const { return lines_; }

  private:
    void write(const nlohmann::ordered_json& line);

    std::ostream& out_;
    std::vector<std::string> bus_filters_;
    std::size_t lines_ = 0;
};

// Reports what the engine did to a bank's shared sounds, by comparing their sources once a
// frame: a start (or a restart from the beginning), a pause, a resume, and a stop that gave the
// source back. Exact at frame granularity; two changes of one sound within a frame show as one.
class SoundWatcher {
  public:
    explicit SoundWatcher(TraceWriter& trace) : trace_(trace) {}

    // Compares the bank's sounds with the last look, `rendered` seconds of audio later.
    void compare(const SoundBank& bank, double t, double rendered);
    // The level is being torn down: its unloading stops every sound that holds a source.
    void level_unloading(const SoundBank& bank, double t);

  private:
    struct Look {
        bool has_source = false;
        bool playing = false;
        bool paused = false;
        double offset = 0.0;
    };
    static Look look_at(const Sound& sound);
    bool restarted(const Sound& sound, const Look& before, const Look& now, double rendered) const;

    TraceWriter& trace_;
    std::vector<Look> looks_;  // in the bank's live order
};

}  // namespace moravel
