/*
 * Picks the language a run starts in and builds the options row that cycles through installed
 * languages. start_language keeps the settings' choice only when the program's catalogue folder
 * lists it, else matches the system's languages; use_start_language applies that result. Each step
 * of the row applies the language at once, saves it, and hands the speech settings to the
 * reporter, while remakes_menu makes the menu rebuild so every row's label is in the new language.
 */
#include "shell/language_option.h"

#include <algorithm>

#include "shell/console.h"
#include "shell/speech_options.h"
#include "util/paths.h"
#include "util/settings.h"

namespace moravel {

CatalogueFolders catalogue_folders(const std::filesystem::path& game_data) {
    return {paths().locale_dir(), game_data / "locale"};
}

std::string start_language(const Settings& settings, const CatalogueFolders& folders) {
    // Only the program's folder decides what counts as installed; the game data folder is not
    // consulted here.
    const std::vector<std::string> available = available_languages(folders.program);
    const std::string chosen = settings.get_text(LANGUAGE_KEY);
    if (std::find(available.begin(), available.end(), chosen) != available.end()) return chosen;
    return match_language(system_languages(), available);
}

std::string use_start_language(const Settings& settings, const std::filesystem::path& game_data) {
    const CatalogueFolders folders = catalogue_folders(game_data);
    const std::string language = start_language(settings, folders);
    use_language(language, folders);
    return language;
}

std::string language_label() {
    // TRANSLATORS: the options row of the language; {language} is a language's name in itself
    // ("Deutsch", "Español").
    return fill(tr("Language, {language}"), {{"language", language_name(current_language())}});
}

MenuItem language_row(Settings& settings, Reporter* reporter) {
    MenuItem item;
    item.label = language_label();
    item.action = MenuAction::adjust;
    item.remakes_menu = true;
    item.adjust = [&settings, reporter](int step) {
        const CatalogueFolders folders = current_catalogue_folders();
        const std::vector<std::string> available = available_languages(folders.program);
        const auto at = std::find(available.begin(), available.end(), current_language());
        const auto count = static_cast<long long>(available.size());
        // A current language missing from the list counts as position 0, so a step of +1 lands on
        // the second language.
        const long long here = at == available.end() ? 0 : at - available.begin();
        // The double modulo keeps negative steps in range: at 0 with step -1 and three languages,
        // (-1 % 3 + 3) % 3 gives 2, the last one.
        const long long next = ((here + step) % count + count) % count;
        const std::string& language = available[static_cast<std::size_t>(next)];
        use_language(language, folders);
        settings.set_text(LANGUAGE_KEY, language);
        if (reporter != nullptr) apply_speech_settings(settings, reporter->speech());
        return language_label();
    };
    return item;
}

}  // namespace moravel
