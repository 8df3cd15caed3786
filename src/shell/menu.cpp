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
#include "util/language.h"
#include "util/settings.h"

namespace moravel {

namespace {

// A fixed row: its label (English, translated where the row is made) and result.
struct Row {
    const char* label;
    MenuAction result;
};

constexpr Row MAIN_ROWS[] = {{N_("Choose level"), MenuAction::levels},
                             {N_("Options"), MenuAction::options},
                             {N_("Credits"), MenuAction::credits},
                             {N_("Quit"), MenuAction::quit}};
constexpr Row LEVEL_END_ROWS[] = {{N_("Choose level"), MenuAction::levels},
                                  {N_("Options"), MenuAction::options},
                                  {N_("Main menu"), MenuAction::main},
                                  {N_("Quit"), MenuAction::quit}};
constexpr Row PAUSE_ROWS[] = {{N_("Resume"), MenuAction::resume},
                              {N_("Options"), MenuAction::options},
                              {N_("Restart this level"), MenuAction::restart},
                              {N_("Main menu"), MenuAction::main},
                              {N_("Quit"), MenuAction::quit}};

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
    for (const Row& fixed : rows) items.push_back(row(tr(fixed.label), fixed.result));
}

std::string signed_whole(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+ld", value);
    return text;
}

// Where a slider stands against its ends.
enum class Limit { NONE, LOWEST, HIGHEST };

// "Sound volume, +4 decibels", with ", maximum" or ", minimum" at an end.
std::string sound_volume_text(double db, Limit limit) {
    const long n = std::lround(db);
    std::string text;
    if (limit == Limit::HIGHEST) {
        // TRANSLATORS: {volume}: whole decibels with their sign (+4, -2, +0); English says
        // "decibels" for every number.
        text = trn("Sound volume, {volume} decibels, maximum",
                   "Sound volume, {volume} decibels, maximum", n);
    } else if (limit == Limit::LOWEST) {
        // TRANSLATORS: {volume}: whole decibels with their sign (+4, -2, +0); English says
        // "decibels" for every number.
        text = trn("Sound volume, {volume} decibels, minimum",
                   "Sound volume, {volume} decibels, minimum", n);
    } else {
        // TRANSLATORS: {volume}: whole decibels with their sign (+4, -2, +0); English says
        // "decibels" for every number.
        text = trn("Sound volume, {volume} decibels", "Sound volume, {volume} decibels", n);
    }
    return fill(text, {{"volume", signed_whole(n)}});
}

// "Turning speed, 120 degrees per second", with ", slowest" or ", fastest" at an end.
std::string turn_text(double degrees_per_second, Limit limit) {
    const long n = std::lround(degrees_per_second);
    std::string text;
    if (limit == Limit::LOWEST) {
        // TRANSLATORS: {speed}: whole degrees a second (120); English says "degrees" for every
        // number.
        text = trn("Turning speed, {speed} degrees per second, slowest",
                   "Turning speed, {speed} degrees per second, slowest", n);
    } else if (limit == Limit::HIGHEST) {
        // TRANSLATORS: {speed}: whole degrees a second (120); English says "degrees" for every
        // number.
        text = trn("Turning speed, {speed} degrees per second, fastest",
                   "Turning speed, {speed} degrees per second, fastest", n);
    } else {
        // TRANSLATORS: {speed}: whole degrees a second (120); English says "degrees" for every
        // number.
        text = trn("Turning speed, {speed} degrees per second",
                   "Turning speed, {speed} degrees per second", n);
    }
    return fill(text, {{"speed", std::to_string(n)}});
}

template <std::size_t N>
std::string label_in(const std::array<RebindableAction, N>& table, std::string_view action) {
    for (const RebindableAction& entry : table) {
        if (entry.action == action) return tr(entry.label);
    }
    return std::string(action);
}

// A rebinding menu's row: "Left foot: a".
std::string binding_row(std::string_view label, const std::string& bound) {
    // TRANSLATORS: a row of the keys or buttons menu; {action}: what the player rebinds (Left
    // foot); {keys}: the keys or buttons bound to it (a or left shift).
    return fill(tr("{action}: {keys}"), {{"action", tr(label)}, {"keys", bound}});
}

MenuItem volume_row(AudioEngine* engine) {
    MenuItem item = row(volume_label(engine), MenuAction::adjust);
    item.adjust = [engine](int step) {
        if (engine == nullptr) return volume_label(nullptr);
        const double before = engine->master_volume_db();
        engine->adjust_master_volume(VOLUME_STEP_DB * step);
        const double after = engine->master_volume_db();
        if (std::abs(after - before) >= VOLUME_UNCHANGED_DB) return volume_label(engine);
        return sound_volume_text(after, step > 0 ? Limit::HIGHEST : Limit::LOWEST);
    };
    return item;
}

MenuItem turn_row(Settings& settings) {
    MenuItem item = row(turn_label(settings.turn_rate()), MenuAction::adjust);
    item.adjust = [&settings](int step) {
        const double rate = settings.adjust(TURN_RATE_KEY, TURN_STEP * step);
        const SettingSpec& spec = setting_spec(TURN_RATE_KEY, SETTING_SPECS);
        if (rate <= spec.minimum) return turn_text(rate, Limit::LOWEST);
        if (rate >= spec.maximum) return turn_text(rate, Limit::HIGHEST);
        return turn_text(rate, Limit::NONE);
    };
    return item;
}

// The settings key of a kind's volume and its kind.
struct KindVolume {
    std::string_view key;
    SoundKind kind;
};

constexpr KindVolume KIND_VOLUMES[] = {
    {AMBIENCE_VOLUME_KEY, SoundKind::AMBIENCE},
    {EFFECTS_VOLUME_KEY, SoundKind::EFFECT},
};

// "Ambience volume, -6 decibels", with ", maximum" at the top.
std::string ambience_volume_text(long db, bool maximum) {
    std::string text;
    if (maximum) {
        // TRANSLATORS: {volume}: whole decibels, a minus sign below zero (-6, 0); English says
        // "decibels" for every number.
        text = trn("Ambience volume, {volume} decibels, maximum",
                   "Ambience volume, {volume} decibels, maximum", db);
    } else {
        // TRANSLATORS: {volume}: whole decibels, a minus sign below zero (-6, 0); English says
        // "decibels" for every number.
        text = trn("Ambience volume, {volume} decibels", "Ambience volume, {volume} decibels", db);
    }
    return fill(text, {{"volume", std::to_string(db)}});
}

// "Effects volume, -6 decibels", with ", maximum" at the top.
std::string effects_volume_text(long db, bool maximum) {
    std::string text;
    if (maximum) {
        // TRANSLATORS: {volume}: whole decibels, a minus sign below zero (-6, 0); English says
        // "decibels" for every number.
        text = trn("Effects volume, {volume} decibels, maximum",
                   "Effects volume, {volume} decibels, maximum", db);
    } else {
        // TRANSLATORS: {volume}: whole decibels, a minus sign below zero (-6, 0); English says
        // "decibels" for every number.
        text = trn("Effects volume, {volume} decibels", "Effects volume, {volume} decibels", db);
    }
    return fill(text, {{"volume", std::to_string(db)}});
}

// The kind's label, ", maximum" added when a step up found it at the top.
std::string kind_volume_text(std::string_view key, double db, bool maximum) {
    const bool ambience = key == AMBIENCE_VOLUME_KEY;
    if (db <= KIND_VOLUME_OFF_DB)
        return ambience ? tr("Ambience volume, off") : tr("Effects volume, off");
    const long whole = std::lround(db);
    return ambience ? ambience_volume_text(whole, maximum) : effects_volume_text(whole, maximum);
}

const KindVolume& kind_volume(std::string_view key) {
    return key == AMBIENCE_VOLUME_KEY ? KIND_VOLUMES[0] : KIND_VOLUMES[1];
}

MenuItem kind_volume_row(Settings& settings, AudioEngine* engine, std::string_view key) {
    MenuItem item = row(kind_volume_label(key, settings.get(key)), MenuAction::adjust);
    item.adjust = [&settings, engine, key](int step) {
        const double before = settings.get(key);
        const double db = settings.adjust(key, VOLUME_STEP_DB * step);
        if (engine != nullptr) engine->set_kind_volume_db(kind_volume(key).kind, db);
        return kind_volume_text(key, db, step > 0 && std::abs(db - before) < VOLUME_UNCHANGED_DB);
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
    // TRANSLATORS: said for a menu without rows; {title}: the menu's title.
    return item != nullptr ? item->label : fill(tr("{title}. Empty."), {{"title", title}});
}

std::string Menu::announce() const {
    // TRANSLATORS: said when a menu opens; {title}: its title; {row}: the row the player is on.
    return fill(tr("{title}. {row}"), {{"title", title}, {"row", speak_current()}});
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
    if (engine == nullptr) return tr("Sound volume, unavailable");
    return sound_volume_text(engine->master_volume_db(), Limit::NONE);
}

std::string kind_volume_label(std::string_view key, double db) {
    return kind_volume_text(key, db, false);
}

void apply_kind_volumes(const Settings& settings, AudioEngine& engine) {
    for (const KindVolume& volume : KIND_VOLUMES)
        engine.set_kind_volume_db(volume.kind, settings.get(volume.key));
}

std::string spoken_direction_label(bool on) {
    return on ? tr("Spoken direction, on") : tr("Spoken direction, off");
}

bool spoken_direction_on(const Settings& settings) {
    return settings.get(SPOKEN_DIRECTION_KEY) >= 0.5;
}

std::string turn_label(double degrees_per_second) {
    return turn_text(degrees_per_second, Limit::NONE);
}

// --- The menus --------------------------------------------------------------------------------

Menu main_menu(const GameProgress* progress, bool has_progress) {
    std::string first = tr("Continue");
    if (progress != nullptr && has_progress) {
        // TRANSLATORS: the main menu's first row; {level}: the last level the player reached.
        first = fill(tr("Continue, {level}"), {{"level", progress->last_unlocked_level()}});
    } else if (progress != nullptr) {
        first = tr("Start the game");
    }
    std::vector<MenuItem> items{row(first, MenuAction::continue_game)};
    add_rows(items, MAIN_ROWS);
    return Menu(tr("Main menu"), std::move(items));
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
    items.push_back(row(tr("Back"), MenuAction::back));
    return Menu(tr("Choose level"), std::move(items));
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
                items.push_back(language_row(settings, reporter));
                break;
            case OptionRow::KEYS:
                items.push_back(row(tr("Keys"), MenuAction::keys));
                break;
            case OptionRow::CONTROLLER_BUTTONS:
                items.push_back(row(tr("Controller buttons"), MenuAction::buttons));
                break;
            case OptionRow::BACK:
                items.push_back(row(tr("Back"), MenuAction::back));
                break;
        }
    }
    Menu options(tr("Options"), std::move(items));
    options.remake = [&settings, engine, reporter] {
        return options_menu(settings, engine, reporter);
    };
    return options;
}

Menu keys_menu(const KeyMap& keymap) {
    std::vector<MenuItem> items;
    for (const RebindableAction& entry : REBINDABLE) {
        items.push_back(row(binding_row(entry.label, keymap.describe(entry.action)),
                            MenuAction::rebind, std::string(entry.action)));
    }
    items.push_back(row(tr("Restore all keys to their defaults"), MenuAction::reset_keys));
    items.push_back(row(tr("Back"), MenuAction::back));
    return Menu(tr("Keys"), std::move(items));
}

Menu pad_menu(const PadMap& padmap) {
    std::vector<MenuItem> items;
    for (const RebindableAction& entry : PAD_REBINDABLE) {
        items.push_back(row(binding_row(entry.label, padmap.describe(entry.action)),
                            MenuAction::rebind_button, std::string(entry.action)));
    }
    items.push_back(row(tr("Restore all buttons to their defaults"), MenuAction::reset_buttons));
    items.push_back(row(tr("Back"), MenuAction::back));
    return Menu(tr("Controller buttons"), std::move(items));
}

Menu level_complete_menu(const std::optional<std::string>& next_level, std::string_view title) {
    std::vector<MenuItem> items;
    if (next_level && !next_level->empty())
        items.push_back(row(tr("Continue to the next level"), MenuAction::next, *next_level));
    items.push_back(row(tr("Play this level again"), MenuAction::replay));
    add_rows(items, LEVEL_END_ROWS);
    if (title.empty()) return Menu(tr("Level complete"), std::move(items));
    // TRANSLATORS: the menu after a level; {level}: its spoken title (level one: The Lantern Room).
    return Menu(fill(tr("{level} complete"), {{"level", std::string(title)}}), std::move(items));
}

Menu level_failed_menu(std::string_view title) {
    std::vector<MenuItem> items{row(tr("Try again"), MenuAction::replay)};
    add_rows(items, LEVEL_END_ROWS);
    if (title.empty()) return Menu(tr("Level failed"), std::move(items));
    // TRANSLATORS: the menu after a failed level; {level}: its spoken title.
    return Menu(fill(tr("{level} failed"), {{"level", std::string(title)}}), std::move(items));
}

Menu pause_menu() {
    std::vector<MenuItem> items;
    add_rows(items, PAUSE_ROWS);
    return Menu(tr("Paused"), std::move(items));
}

}  // namespace moravel
