#include "shell/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets/hublist.h"
#include "audio/engine.h"
#include "input/keymap.h"
#include "input/padmap.h"
#include "save/progress.h"
#include "shell/hrtf_option.h"
#include "shell/language_option.h"
#include "shell/speech_options.h"
#include "util/settings.h"

namespace moravel {

namespace {

// A fixed row: its label and result.
struct Row {
    std::string_view label;
    MenuAction result;
};

constexpr Row MAIN_ROWS[] = {{"Choose level", MenuAction::levels},
                             {"Options", MenuAction::options},
                             {"Credits", MenuAction::credits},
                             {"Quit", MenuAction::quit}};
constexpr Row LEVEL_END_ROWS[] = {{"Choose level", MenuAction::levels},
                                  {"Options", MenuAction::options},
                                  {"Main menu", MenuAction::main},
                                  {"Quit", MenuAction::quit}};
constexpr Row PAUSE_ROWS[] = {{"Resume", MenuAction::resume},
                              {"Options", MenuAction::options},
                              {"Restart this level", MenuAction::restart},
                              {"Main menu", MenuAction::main},
                              {"Quit", MenuAction::quit}};

constexpr double TURN_STEP = 15.0;
// A volume step that moved less than this hit a limit.
constexpr double VOLUME_UNCHANGED_DB = 0.01;

MenuItem row(std::string_view label, MenuAction result,
             std::optional<std::string> value = std::nullopt) {
    MenuItem item;
    item.label = label;
    item.action = result;
    item.value = std::move(value);
    return item;
}

template <std::size_t N>
void add_rows(std::vector<MenuItem>& items, const Row (&rows)[N]) {
    for (const Row& fixed : rows) items.push_back(row(fixed.label, fixed.result));
}

std::string signed_whole(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+ld", std::lround(value));
    return text;
}

template <std::size_t N>
std::string label_in(const std::array<RebindableAction, N>& table, std::string_view action) {
    for (const RebindableAction& entry : table) {
        if (entry.action == action) return std::string(entry.label);
    }
    return std::string(action);
}

MenuItem volume_row(AudioEngine* engine) {
    MenuItem item = row(volume_label(engine), MenuAction::adjust);
    item.adjust = [engine](int step) {
        if (engine == nullptr) return volume_label(nullptr);
        const double before = engine->master_volume_db();
        engine->adjust_master_volume(VOLUME_STEP_DB * step);
        std::string label = volume_label(engine);
        if (std::abs(engine->master_volume_db() - before) < VOLUME_UNCHANGED_DB)
            label += step > 0 ? ", maximum" : ", minimum";
        return label;
    };
    return item;
}

MenuItem turn_row(Settings& settings) {
    MenuItem item = row(turn_label(settings.turn_rate()), MenuAction::adjust);
    item.adjust = [&settings](int step) {
        const double rate = settings.adjust(TURN_RATE_KEY, TURN_STEP * step);
        std::string label = turn_label(rate);
        const SettingSpec& spec = setting_spec(TURN_RATE_KEY, SETTING_SPECS);
        if (rate <= spec.minimum) label += ", slowest";
        if (rate >= spec.maximum) label += ", fastest";
        return label;
    };
    return item;
}

// The settings key of a kind's volume, its spoken name and its kind.
struct KindVolume {
    std::string_view key;
    std::string_view name;
    SoundKind kind;
};

constexpr KindVolume KIND_VOLUMES[] = {
    {AMBIENCE_VOLUME_KEY, "Ambience volume", SoundKind::AMBIENCE},
    {EFFECTS_VOLUME_KEY, "Effects volume", SoundKind::EFFECT},
};

const KindVolume& kind_volume(std::string_view key) {
    return key == AMBIENCE_VOLUME_KEY ? KIND_VOLUMES[0] : KIND_VOLUMES[1];
}

MenuItem kind_volume_row(Settings& settings, AudioEngine* engine, std::string_view key) {
    MenuItem item = row(kind_volume_label(key, settings.get(key)), MenuAction::adjust);
    item.adjust = [&settings, engine, key](int step) {
        const double before = settings.get(key);
        const double db = settings.adjust(key, VOLUME_STEP_DB * step);
        if (engine != nullptr) engine->set_kind_volume_db(kind_volume(key).kind, db);
        std::string label = kind_volume_label(key, db);
        if (step > 0 && std::abs(db - before) < VOLUME_UNCHANGED_DB) label += ", maximum";
        return label;
    };
    return item;
}

// Left, right and choosing all flip it: with two values, every press is a change.
MenuItem spoken_direction_row(Settings& settings) {
    MenuItem item = row(spoken_direction_label(spoken_direction_on(settings)), MenuAction::adjust);
    item.toggle = true;
    item.adjust = [&settings](int) {
        const bool on = !spoken_direction_on(settings);
        settings.set(SPOKEN_DIRECTION_KEY, on ? 1.0 : 0.0);
        return spoken_direction_label(on);
    };
    return item;
}

}  // namespace

// --- The model ------------------------------------------------------------------------------

std::string_view menu_action_name(MenuAction action) {
    // In the order of the enumeration.
    static constexpr std::array<std::string_view, 20> NAMES = {
        "continue", "play",    "levels",     "options",       "credits",       "quit",   "main",
        "resume",   "restart", "next",       "replay",        "back",          "keys",   "buttons",
        "adjust",   "rebind",  "reset_keys", "rebind_button", "reset_buttons", "blocked"};
    return NAMES.at(static_cast<std::size_t>(action));
}

const MenuItem* Menu::current() const {
    if (items.empty()) return nullptr;
    return &items[index % items.size()];
}

std::string Menu::move(int delta) {
    if (items.empty()) return {};
    const auto count = static_cast<long long>(items.size());
    const long long at = static_cast<long long>(index % items.size()) + delta % count;
    index = static_cast<std::size_t>((at % count + count) % count);
    return items[index].label;
}

std::string Menu::speak_current() const {
    const MenuItem* item = current();
    return item != nullptr ? item->label : title + ". Empty.";
}

std::string Menu::announce() const {
    return title + ". " + speak_current();
}

std::optional<MenuChoice> Menu::choose() const {
    const MenuItem* item = current();
    if (item == nullptr) return std::nullopt;
    if (!item->enabled) return MenuChoice{MenuAction::blocked, item->value, item};
    return MenuChoice{item->action, item->value, item};
}

std::optional<std::string> Menu::adjust_current(int step) {
    if (items.empty()) return std::nullopt;
    MenuItem& item = items[index % items.size()];
    if (!item.is_slider()) return std::nullopt;
    item.label = item.adjust(step);
    if (item.remakes_menu && remake) {
        const std::size_t at = index;
        Menu fresh = remake();
        title = std::move(fresh.title);
        items = std::move(fresh.items);
        index = at;
        return speak_current();
    }
    return item.label;
}

// --- Tables -----------------------------------------------------------------------------------

std::string rebindable_label(std::string_view action) {
    return label_in(REBINDABLE, action);
}

std::string pad_rebindable_label(std::string_view action) {
    return label_in(PAD_REBINDABLE, action);
}

std::string volume_label(const AudioEngine* engine) {
    if (engine == nullptr) return "Sound volume, unavailable";
    return "Sound volume, " + signed_whole(engine->master_volume_db()) + " decibels";
}

std::string kind_volume_label(std::string_view key, double db) {
    const std::string name(kind_volume(key).name);
    if (db <= KIND_VOLUME_OFF_DB) return name + ", off";
    return name + ", " + std::to_string(std::lround(db)) + " decibels";
}

void apply_kind_volumes(const Settings& settings, AudioEngine& engine) {
    for (const KindVolume& volume : KIND_VOLUMES)
        engine.set_kind_volume_db(volume.kind, settings.get(volume.key));
}

std::string spoken_direction_label(bool on) {
    return on ? "Spoken direction, on" : "Spoken direction, off";
}

bool spoken_direction_on(const Settings& settings) {
    return settings.get(SPOKEN_DIRECTION_KEY) >= 0.5;
}

std::string turn_label(double degrees_per_second) {
    return "Turning speed, " + std::to_string(std::lround(degrees_per_second)) +
           " degrees per second";
}

// --- The menus --------------------------------------------------------------------------------

Menu main_menu(const GameProgress* progress, bool has_progress) {
    std::string first = "Continue";
    if (progress != nullptr)
        first = has_progress ? "Continue, " + progress->last_unlocked_level() : "Start the game";
    std::vector<MenuItem> items{row(first, MenuAction::continue_game)};
    add_rows(items, MAIN_ROWS);
    return Menu("Main menu", std::move(items));
}

Menu level_menu(const std::filesystem::path& bundle_dir, const GameProgress* progress,
                const std::vector<std::string>* titles) {
    std::vector<MenuItem> items;
    for (const LevelEntry& entry : load_hub_list(bundle_dir)) {
        MenuItem item = row(entry.spoken(progress), MenuAction::play, entry.file_name);
        item.enabled = entry.is_unlocked(progress);
        items.push_back(std::move(item));
    }
    if (items.empty() && titles != nullptr) {
        std::vector<std::string> names = *titles;
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) items.push_back(row(name, MenuAction::play, name));
    }
    items.push_back(row("Back", MenuAction::back));
    return Menu("Choose level", std::move(items));
}

Menu options_menu(Settings& settings, AudioEngine* engine, Reporter* reporter) {
    std::vector<MenuItem> items;
    for (const OptionRow option : OPTION_ROWS) {
        switch (option) {
            case OptionRow::SOUND_VOLUME:
                items.push_back(volume_row(engine));
                break;
            case OptionRow::TURNING_SPEED:
                items.push_back(turn_row(settings));
                break;
            case OptionRow::AMBIENCE_VOLUME:
                items.push_back(kind_volume_row(settings, engine, AMBIENCE_VOLUME_KEY));
                break;
            case OptionRow::EFFECTS_VOLUME:
                items.push_back(kind_volume_row(settings, engine, EFFECTS_VOLUME_KEY));
                break;
            case OptionRow::SPEECH_RATE:
                items.push_back(speech_rate_row(settings, reporter));
                break;
            case OptionRow::VOICE:
                items.push_back(voice_row(settings, reporter));
                break;
            case OptionRow::HRTF:
                items.push_back(hrtf_row(settings, engine));
                break;
            case OptionRow::SPOKEN_DIRECTION:
                items.push_back(spoken_direction_row(settings));
                break;
            case OptionRow::LANGUAGE:
                items.push_back(language_row(settings));
                break;
            case OptionRow::KEYS:
                items.push_back(row("Keys", MenuAction::keys));
                break;
            case OptionRow::CONTROLLER_BUTTONS:
                items.push_back(row("Controller buttons", MenuAction::buttons));
                break;
            case OptionRow::BACK:
                items.push_back(row("Back", MenuAction::back));
                break;
        }
    }
    Menu options("Options", std::move(items));
    options.remake = [&settings, engine, reporter] {
        return options_menu(settings, engine, reporter);
    };
    return options;
}

Menu keys_menu(const KeyMap& keymap) {
    std::vector<MenuItem> items;
    for (const RebindableAction& entry : REBINDABLE) {
        items.push_back(row(std::string(entry.label) + ": " + keymap.describe(entry.action),
                            MenuAction::rebind, std::string(entry.action)));
    }
    items.push_back(row("Restore all keys to their defaults", MenuAction::reset_keys));
    items.push_back(row("Back", MenuAction::back));
    return Menu("Keys", std::move(items));
}

Menu pad_menu(const PadMap& padmap) {
    std::vector<MenuItem> items;
    for (const RebindableAction& entry : PAD_REBINDABLE) {
        items.push_back(row(std::string(entry.label) + ": " + padmap.describe(entry.action),
                            MenuAction::rebind_button, std::string(entry.action)));
    }
    items.push_back(row("Restore all buttons to their defaults", MenuAction::reset_buttons));
    items.push_back(row("Back", MenuAction::back));
    return Menu("Controller buttons", std::move(items));
}

Menu level_complete_menu(const std::optional<std::string>& next_level, std::string_view title) {
    std::vector<MenuItem> items;
    if (next_level && !next_level->empty())
        items.push_back(row("Continue to the next level", MenuAction::next, *next_level));
    items.push_back(row("Play this level again", MenuAction::replay));
    add_rows(items, LEVEL_END_ROWS);
    return Menu(title.empty() ? "Level complete" : std::string(title) + " complete",
                std::move(items));
}

Menu level_failed_menu(std::string_view title) {
    std::vector<MenuItem> items{row("Try again", MenuAction::replay)};
    add_rows(items, LEVEL_END_ROWS);
    return Menu(title.empty() ? "Level failed" : std::string(title) + " failed", std::move(items));
}

Menu pause_menu() {
    std::vector<MenuItem> items;
    add_rows(items, PAUSE_ROWS);
    return Menu("Paused", std::move(items));
}

}  // namespace moravel
