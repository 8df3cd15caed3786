// The simulator's trace: one JSON object a line, in the order things happen, each with "t", the
// level clock in seconds (and, in program mode, "run"). Bus deliveries, sound starts and stops, the
// level's life and the frame's own actions. The writer borrows its stream; the sound watcher
// borrows the bank it compares and must be told before that bank goes away.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"

namespace moravel {

class Sound;
class SoundBank;
struct LevelEnding;

// A bus parameter map as JSON: text as strings, numbers as numbers, truth values as booleans,
// pairs as [x, y], maps as objects.
nlohmann::ordered_json params_to_json(const Params& params);

// The record of a level's end: "level": "finished", its name, the outcome and the successor the
// script named (null when none).
nlohmann::ordered_json level_finished_record(const LevelEnding& ending);

class TraceWriter {
  public:
    // `bus_filters`: keep only bus records whose message name contains one of these texts
    // (all of them when empty). Other records are always kept.
    TraceWriter(std::ostream& out, std::vector<std::string> bus_filters = {});

    void bus(double t, const std::string& name, const Params& params);
    void sound(double t, const std::string& event, const Sound& sound);
    // A sound moving between a real source ("real") and virtual play ("virtual").
    void voice(double t, std::string_view change, const Sound& sound);
    // {"t": t, key: value}
    void record(double t, const std::string& key, nlohmann::ordered_json value);
    // Any record whose fields after "t" are given.
    void record(double t, nlohmann::ordered_json fields);

    std::size_t lines() const { return lines_; }

    // When set, every record also carries "run", read from it when the record is made (the
    // program mode's virtual seconds since the program started), right after "t".
    std::function<double()> run_clock;

    // Holds every record from here on until `release`, which writes `first` and then them;
    // `discard` drops them. A level's load is traced this way, after its "loaded" record.
    void hold();
    void release(double t, nlohmann::ordered_json first);
    void discard();

  private:
    void write(const nlohmann::ordered_json& line);
    void store(const nlohmann::ordered_json& line);
    void emit(const nlohmann::ordered_json& line);

    std::ostream& out_;
    std::vector<std::string> bus_filters_;
    std::size_t lines_ = 0;
    std::optional<std::vector<nlohmann::ordered_json>> held_;
};

}  // namespace moravel
