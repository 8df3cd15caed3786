/*
 * Turns simulator happenings into JSON lines. Each public writer builds an ordered object that
 * starts with "t". write adds "run" from run_clock right after "t", store queues the line while a
 * hold is open or else emits it, and emit dumps it on one line and counts it. bus drops records
 * whose name matches no filter, and release writes its own first record ahead of the queued ones.
 */
#include "sim/sim_trace.h"

#include <cmath>
#include <variant>

#include "audio/bank.h"
#include "audio/sound.h"
#include "game/progression.h"

namespace moravel {

namespace {

// Pair becomes [x, y] and TextMap becomes an object of strings. Any other alternative goes to the
// JSON constructor as it stands.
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

}  // namespace

nlohmann::ordered_json level_finished_record(const LevelEnding& ending) {
    nlohmann::ordered_json fields;
    fields["level"] = "finished";
    fields["name"] = ending.stem;
    fields["outcome"] = std::string(level_outcome_name(ending.outcome));
    // An absent named_next gives JSON null, so the "next" key is always present.
    fields["next"] = ending.named_next ? nlohmann::ordered_json(*ending.named_next)
                                       : nlohmann::ordered_json(nullptr);
    return fields;
}

nlohmann::ordered_json params_to_json(const Params& params) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : params) object[key] = value_to_json(value);
    return object;
}

TraceWriter::TraceWriter(std::ostream& out, std::vector<std::string> bus_filters)
    : out_(out), bus_filters_(std::move(bus_filters)) {}

void TraceWriter::bus(double t, const std::string& name, const Params& params) {
    // Filters are substrings: a filter "tick" keeps a message named "frame_tick". With no filters
    // every bus record passes.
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
    // A change of its kind's volume: what the source is given now.
    if (event == "gain") line["heard"] = sound.heard_gain();
    line["loop"] = sound.looping();
    write(line);
}

void TraceWriter::voice(double t, std::string_view change, const Sound& sound) {
    nlohmann::ordered_json line;
    line["t"] = t;
    line["voice"] = change;
    line["name"] = sound.name();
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
    // The given keys follow "t" in their own order. A "t" among them overwrites the first value in
    // place rather than adding a second key.
    for (auto& [key, value] : fields.items()) line[key] = value;
    write(line);
}

void TraceWriter::hold() {
    held_.emplace();
}

void TraceWriter::release(double t, nlohmann::ordered_json first) {
    // The queue is moved out and the hold ended before first is recorded, so first goes straight
    // to the stream instead of joining the queue it must precede.
    std::vector<nlohmann::ordered_json> held = held_ ? std::move(*held_) : decltype(held){};
    held_.reset();
    record(t, std::move(first));
    // Queued lines already carry their "run" from when they were made, so they go straight to emit
    // and are not stamped again.
    for (const auto& line : held) emit(line);
}

void TraceWriter::discard() {
    held_.reset();
}

void TraceWriter::write(const nlohmann::ordered_json& line) {
    // Without a clock the line is stored as built, with no "run".
    if (!run_clock) return store(line);
    nlohmann::ordered_json stamped;
    for (const auto& [key, value] : line.items()) {
        stamped[key] = value;
        // Inserting "run" as soon as "t" is copied places it second; a line with no "t" gets no
        // "run".
        if (key == "t") stamped["run"] = run_clock();
    }
    store(stamped);
}

void TraceWriter::store(const nlohmann::ordered_json& line) {
    if (held_) {
        held_->push_back(line);
    } else {
        emit(line);
    }
}

void TraceWriter::emit(const nlohmann::ordered_json& line) {
    // Non-finite numbers (an unmeasured tempo) become null rather than invalid JSON.
    out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // Counts only lines actually written, not held or discarded ones.
    ++lines_;
}

}  // namespace moravel
