// A small running world for agent tests: a real audio engine rendering into memory through
// the HRTF (the run's writable root in a temporary folder), a sound bank over WAV files written
// to a fresh folder, the level's bus, a real Level (for routes and saved progress), and a
// recorder of the messages agents' triggers send.
// Times are level-clock seconds; the audio is advanced only by rendering.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "audio/bank.h"
#include "audio/engine.h"
#include "core/messages.h"
#include "core/triggers.h"
#include "entities/agent.h"
#include "save/progress.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "world/level.h"

namespace moravel::test {

inline constexpr int SAMPLE_RATE = 44100;
// The message every test trigger sends; its "event" parameter tells which trigger fired.
inline constexpr std::string_view PROBE = "KTX_MESSAGE_Probe";

// What the level's script sees, in delivery order: each test trigger by its event, and each
// script message by its name (with the agent it names, when it names one).
struct Heard {
    double time;
    std::string what;
    bool operator==(const Heard&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    return out << heard.time << " " << heard.what;
}

inline void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A mono 16-bit WAV of broadband noise (so the HRTF's level and time cues are clear).
inline std::string noise_wav(double seconds, std::uint32_t seed = 1) {
    const int frames = static_cast<int>(std::lround(seconds * SAMPLE_RATE));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    std::string data;
    for (int i = 0; i < frames; ++i) put_le(data, static_cast<std::uint16_t>(sample(random)), 2);
    std::string out = "RIFF";
    put_le(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 1, 2);  // mono
    put_le(out, SAMPLE_RATE, 4);
    put_le(out, SAMPLE_RATE * 2, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

// Root-mean-square level of each ear over some rendered time.
struct Hearing {
    double left = 0.0;
    double right = 0.0;
    bool silent() const { return left < 1e-6 && right < 1e-6; }
    // Decibels by which the left ear is louder.
    double left_over_right_db() const { return 20.0 * std::log10(left / right); }
};

struct Fired {
    std::string event;
    double time;
};

class AgentWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        loopback = std::make_unique<LoopbackEngine>();
        engine = &loopback->engine();
        engine->set_listener(0.0, 0.0, 0.0);
        progress = std::make_unique<GameProgress>(loopback->root() / "config");
        bank = std::make_unique<SoundBank>(*engine, data_.path(), std::nullopt, &random);
        level = std::make_unique<Level>(bus, *bank, progress.get(), &random);
        bus.subscribe(PROBE, [this](const std::string&, Params& params) {
            fired.push_back({param_text(params, "event"), bus.now});
        });
        bus.subscribe(std::nullopt,
                      [this](const std::string& name, Params&) { delivered.push_back(name); });
    }

    void TearDown() override {
        agents.clear();
        level.reset();
        bank.reset();
        engine = nullptr;
        loopback.reset();
    }

    // Declares a sound of noise lasting `seconds`, as a playlist would.
    void declare(const std::string& name, double seconds, bool spatialized = true,
                 std::optional<double> sound_gain = std::nullopt) {
        std::filesystem::path file = data_.path() / (name + ".wav");
        std::ofstream(file, std::ios::binary) << noise_wav(seconds, ++seed_);
        SoundSpec spec;
        spec.name = name;
        spec.path = file.string();
        spec.spatialized = spatialized;
        spec.gain = sound_gain;
        bank->catalog().declare(spec);
    }

    template <class Agent = GameAgent>
    Agent& make(const std::string& name, Pair position, const Params& properties = {}) {
        auto agent = std::make_unique<Agent>(bus, name, position, bank.get(), level.get());
        agent->apply_properties(properties);
        Agent& made = *agent;
        agents.push_back(std::move(agent));
        return made;
    }

    // A trigger of `type` that sends the probe with `event`, as a map object's statement would.
    static void on(GameAgent& agent, const std::string& type, const std::string& event,
                   std::optional<std::int64_t> count = std::nullopt) {
        Trigger trigger;
        trigger.trigger_type = type;
        trigger.notification_name = std::string(PROBE);
        trigger.parameters = {{"event", event}};
        trigger.count = count;
        agent.add_trigger(trigger);
    }
    static void on_send(GameAgent& agent, const std::string& type, std::string_view message,
                        TextMap parameters) {
        Trigger trigger;
        trigger.trigger_type = type;
        trigger.notification_name = std::string(message);
        trigger.parameters = std::move(parameters);
        agent.add_trigger(trigger);
    }

    // One level frame as the level runs it: scheduled and queued messages, every agent in
    // order, then the queue again.
    void frame(double now) {
        double dt = std::max(0.0, now - last_frame_);
        last_frame_ = now;
        bus.update(now);
        for (auto& agent : agents) agent->update(now, dt);
        bus.drain();
    }

    // The player's announcement of a move (or of where it stands), facing `facing` radians.
    void player_at(double x, double y, double facing = 0.0) {
        Params state{{"position", Pair{x, y}},
                     {"orientation", facing},
                     {"orientationVector", Pair{std::cos(facing), std::sin(facing)}}};
        bus.post(KTX_MESSAGE_PlayerMovedToPosition, state);
        bus.drain();
    }
    void player_turns(double facing, Pair at) {
        Params state{{"position", at},
                     {"orientation", facing},
                     {"orientationVector", Pair{std::cos(facing), std::sin(facing)}}};
        bus.post(KTX_MESSAGE_PlayerDidRotateToFixedAngle, state);
        bus.drain();
    }

    void send(std::string_view message, Params params) {
        bus.enqueue(message, params);
        bus.drain();
    }

    // Renders `seconds` of the mix, re-placing the bank's sounds first as the driver does.
    Hearing hear(double seconds) {
        engine->update_positions(bank->live_sounds());
        std::vector<float> mix =
            engine->render(static_cast<int>(std::lround(seconds * SAMPLE_RATE)));
        double left = 0.0, right = 0.0;
        for (std::size_t i = 0; i + 1 < mix.size(); i += 2) {
            left += double(mix[i]) * mix[i];
            right += double(mix[i + 1]) * mix[i + 1];
        }
        double frames = std::max<double>(1.0, double(mix.size()) / 2.0);
        return {std::sqrt(left / frames), std::sqrt(right / frames)};
    }

    // Nothing is heard once the mixer has taken in the latest changes: a stop or pause reaches
    // the output at the next mixing period (512 frames), not inside the call, and OpenAL Soft
    // 1.24 (the Windows build's) first fades the voice out, over up to 40 ms when it was started
    // and paused between two mixes.
    bool silent_now() {
        hear(0.05);
        return hear(0.1).silent();
    }

    int count(const std::string& event) const {
        int n = 0;
        for (const Fired& f : fired) n += f.event == event;
        return n;
    }
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const Fired& f : fired) names.push_back(f.event);
        return names;
    }

    TempDir data_;
    std::mt19937 random{12345};
    std::unique_ptr<LoopbackEngine> loopback;  // also keeps the run's player files in a temp folder
    AudioEngine* engine = nullptr;
    MessageBus bus;
    std::unique_ptr<GameProgress> progress;
    std::unique_ptr<SoundBank> bank;
    std::unique_ptr<Level> level;
    std::vector<std::unique_ptr<GameAgent>> agents;
    std::vector<Fired> fired;
    std::vector<std::string> delivered;

  private:
    double last_frame_ = 0.0;
    std::uint32_t seed_ = 0;
};

}  // namespace moravel::test
