#include "game/game.h"

#include <algorithm>
#include <stdexcept>

#include "assets/tiled.h"
#include "audio/bank.h"
#include "audio/engine.h"
#include "core/messages.h"
#include "input/interpreter.h"
#include "save/progress.h"
#include "util/language.h"
#include "util/paths.h"
#include "util/spoken_list.h"
#include "world/level.h"

namespace moravel {

Game::Game(AudioEngine& engine, std::filesystem::path bundle_dir, GameProgress* progress,
           RandomSource* random)
    : engine(engine),
      bundle_dir(std::move(bundle_dir)),
      exports(this->bundle_dir / "Exports" / "Moravel"),
      own_progress_(progress ? nullptr : std::make_unique<GameProgress>(config_dir())),
      own_random_(random ? nullptr : std::make_unique<RandomSource>()),
      progress(progress ? *progress : *own_progress_),
      rng(random ? *random : *own_random_) {}

Game::~Game() {
    unload();
}

std::filesystem::path Game::level_path(const std::string& stem) const {
    return exports / (stem + ".json");
}

bool Game::has_level(const std::string& stem) const {
    if (!is_level_stem(stem)) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(level_path(stem), error);
}

std::map<std::string, int> Game::missing_content(const std::string& stem) const {
    LevelData data = load_level(level_path(stem), stem);
    std::map<std::string, int> missing;
    auto count = [&](const LevelObject& object) {
        if (object.type.empty()) return;
        if (std::find(IMPLEMENTED_TYPES.begin(), IMPLEMENTED_TYPES.end(), object.type) !=
            IMPLEMENTED_TYPES.end()) {
            return;
        }
        ++missing[object.type];
    };
    for (const auto& object : data.objects) count(object);
    return missing;
}

Level& Game::load(const std::string& stem, double now) {
    // Nothing outside the exports folder is ever read as a level, or recorded as one.
    if (!is_level_stem(stem)) throw std::invalid_argument("There is no level called " + stem + ".");
    unload();
    // Built in locals and taken over only once all of them stand: a map or playlist that fails
    // to load leaves the driver unloaded, with every handler of the half-built level withdrawn
    // from a bus that is itself gone.
    auto fresh_bus = std::make_unique<MessageBus>();
    fresh_bus->observer = bus_observer;
    fresh_bus->trigger_observer = trigger_observer;
    auto fresh_interpreter = std::make_unique<MoveInterpretor>(*fresh_bus);
    auto fresh_bank = std::make_unique<SoundBank>(engine, bundle_dir, std::nullopt, &rng);
    try {
        fresh_bank->load_playlist(stem);
        // A cold load decodes the level's sounds on every core while this thread reads the map;
        // the level is then built exactly as it would be without, its first sound waiting for
        // the decoding to end, and takes the audio as it asks.
        fresh_bank->prepare();
        auto fresh_level = std::make_unique<Level>(*fresh_bus, *fresh_bank, &progress, &rng);
        fresh_level->load(level_path(stem), stem);
        bus_ = std::move(fresh_bus);
        interpreter_ = std::move(fresh_interpreter);
        bank_ = std::move(fresh_bank);
        level_ = std::move(fresh_level);
    } catch (...) {
        fresh_bank->stop_all();
        throw;
    }
    level_name = stem;
    history.push_back(stem);
    progress.save_last_playlist(stem);
    level_->start(now);
    sync_listener();
    return *level_;
}

void Game::unload() {
    if (level_) level_->shutdown();
    if (bank_) bank_->stop_all();
    level_.reset();
    bank_.reset();
    interpreter_.reset();
    bus_.reset();
}

void Game::update(double now) {
    if (!level_) return;
    bus_->now = now;
    level_->update(now);
    sync_listener();
}

void Game::sync_listener() {
    if (!level_) return;
    // A level without a player keeps the head where it was, but its sounds still need their
    // voices chosen and their fade-ins stepped every frame.
    if (const Player* player = level_->player()) {
        engine.set_listener(player->position.x, player->position.y, player->bearing_degrees());
    }
    const auto& live = bank_->live_sounds();
    engine.update_positions(std::span<Sound* const>(live.data(), live.size()));
}

bool Game::finished() const {
    return level_ && level_->finished();
}

std::optional<std::string> Game::next_level() const {
    return level_ ? level_->next_level() : std::nullopt;
}

bool Game::game_complete() const {
    return level_ && level_->game_complete();
}

std::optional<std::string> Game::advance(double now) {
    auto next = next_level();
    if (!next || next->empty() || !has_level(*next)) return std::nullopt;
    std::string stem = *next;
    load(stem, now);
    return stem;
}

namespace {

using Capability = MoveInterpretor::Capability;

// Spoken, hands come before jumping and swimming goes unmentioned.
constexpr std::array<Capability, 4> CONTROLS_ORDER = {Capability::WALK, Capability::TURN,
                                                      Capability::HANDS, Capability::JUMP};

const char* ability_phrase(Capability capability) {
    switch (capability) {
        case Capability::WALK:
            // TRANSLATORS: what the player can do, listed after "In this level you can".
            return trc("in this level you can", "walk");
        case Capability::TURN:
            return trc("in this level you can", "turn");
        case Capability::HANDS:
            return trc("in this level you can", "use your hands");
        case Capability::JUMP:
            return trc("in this level you can", "jump");
        default:
            return "";
    }
}

}  // namespace

std::string Game::describe_controls() const {
    if (!interpreter_) return "";
    std::vector<std::string> abilities;
    for (Capability capability : CONTROLS_ORDER) {
        if (interpreter_->allows(capability)) abilities.emplace_back(ability_phrase(capability));
    }
    if (abilities.empty()) return tr("You cannot move yet.");
    // TRANSLATORS: what the player's controls do in the level just begun; {abilities}: a list
    // of what they can do ("walk, turn and jump").
    return fill(tr("In this level you can {abilities}."), {{"abilities", and_list(abilities)}});
}

}  // namespace moravel
