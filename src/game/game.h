// The game driver: holds the audio engine for the run and at most one loaded level, with the
// bus, move interpreter and sound bank made fresh for every load. Times are seconds on the
// level clock, which restarts at every load. The driver owns the per-level objects; the
// engine and the progress store belong to the program and outlive the driver.
// The driver sits above every subsystem it drives (audio, input, world, entities, save), in a
// layer of its own.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "util/types.h"

namespace moravel {

class AudioEngine;
class GameProgress;
class Level;
class MoveInterpretor;
class SoundBank;

class Game {
  public:
    // Without a progress store the driver keeps one of its own on the default file; without a
    // random source, one of its own.
    Game(AudioEngine& engine, std::filesystem::path bundle_dir, GameProgress* progress = nullptr,
         RandomSource* random = nullptr);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    std::filesystem::path level_path(const std::string& stem) const;
    bool has_level(const std::string& stem) const;
    // Object types of the stem's export that the system does not handle, with their counts.
    std::map<std::string, int> missing_content(const std::string& stem) const;

    Level& load(const std::string& stem, double now = 0.0);
    void unload();
    void update(double now);
    void sync_listener();

    bool finished() const;
    std::optional<std::string> next_level() const;
    bool game_complete() const;
    std::optional<std::string> advance(double now);
    std::string describe_controls() const;

    AudioEngine& engine;
    std::filesystem::path bundle_dir;
    // Diagnostics: handed to every new level's bus before anything is delivered on it.
    std::function<void(double now, const std::string& name, const Params& params)> bus_observer;
    // Handed to every level's bus as its trigger observer.
    std::function<void(double now, const MessageBus::FiredTrigger& fired)> trigger_observer;
    std::filesystem::path exports;

  private:
    std::unique_ptr<GameProgress> own_progress_;
    std::unique_ptr<RandomSource> own_random_;

  public:
    GameProgress& progress;
    RandomSource& rng;
    // The current level's objects; all null when no level is loaded.
    MessageBus* bus() const { return bus_.get(); }
    MoveInterpretor* interpreter() const { return interpreter_.get(); }
    SoundBank* bank() const { return bank_.get(); }
    Level* level() const { return level_.get(); }
    std::string level_name;
    std::vector<std::string> history;

  private:
    // In the order they are built; destroyed in reverse.
    std::unique_ptr<MessageBus> bus_;
    std::unique_ptr<MoveInterpretor> interpreter_;
    std::unique_ptr<SoundBank> bank_;
    std::unique_ptr<Level> level_;
};

}  // namespace moravel
