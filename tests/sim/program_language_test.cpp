// The whole program (moravel-sim --program, on the campaign's game data) in each shipped
// language: the greeting, a walk through the main and options menus and a level start are said
// in that language. What is expected comes from the catalogues themselves, through the same
// functions the program speaks with, and its sentences must differ from their English.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/keymap.h"
#include "play/texts.h"
#include "save/progress.h"
#include "shell/language_option.h"
#include "shell/menu.h"
#include "shell/titles.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "util/language.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

constexpr const char* SCRIPT =
    "8 key down\n8.5 key down\n9 key return\n9.5 key down\n10 key escape\n10.5 key return\n"
    "16 quit\n";

struct ProgramLanguageTest : ::testing::Test {
    static void SetUpTestSuite() { test::isolate_audio_process(); }
    void TearDown() override { use_language(ENGLISH, catalogue_folders(game_data_dir())); }

    // The program from its splash, the player's files in `root`.
    test::ProgramConsole run(const fs::path& root) {
        std::ofstream(dir.path() / "script.txt") << SCRIPT;
        const fs::path hrtf = fs::path(MORAVEL_BUILD_DIR) / "hrtf";
        test::ProgramConsole result{test::run_sim({"--program", "--hrtf-dir", hrtf.string(),
                                                   "--script", (dir.path() / "script.txt").string(),
                                                   "--config", root.string(), "--until", "20"}),
                                    {}};
        for (const nlohmann::json& record : result.records) {
            if (record.contains("say"))
                result.console.push_back("say: " + record["say"].get<std::string>());
        }
        return result;
    }

    // The lines the script should bring, in the language in use.
    std::vector<std::string> expected_lines() {
        GameProgress progress(dir.path() / "expected");
        const std::string main = main_menu(&progress, false).announce();
        return {greeting(KeyMap()),
                main,
                tr("Choose level"),
                tr("Options"),
                fill(tr("{title}. {row}"), {{"title", tr("Options")},
                                            {"row", fill(trn("Sound volume, {volume} decibels",
                                                             "Sound volume, {volume} decibels", 3),
                                                         {{"volume", "+3"}})}}),
                turn_label(120.0),
                main,
                level_said(level_title_in("mv1_1", game_data_dir()))};
    }

    void expect_spoken_in(const std::string& language, const test::ProgramConsole& r) {
        const CatalogueFolders folders = catalogue_folders(game_data_dir());
        use_language(ENGLISH, folders);
        const std::vector<std::string> english = expected_lines();
        use_language(language, folders);
        const std::vector<std::string> expected = expected_lines();
        // A single word may be the same in a language ("Options" in French); sentences never are.
        for (const std::size_t sentence : {0U, 1U, 7U})
            EXPECT_NE(expected[sentence], english[sentence]) << language << ": not translated";
        std::vector<std::string> said = r.said_from(expected.front());
        ASSERT_GE(said.size(), expected.size()) << language << "\n" << r.err;
        said.resize(expected.size());
        EXPECT_EQ(said, expected) << language;
        for (const std::string& line : r.said_from())
            EXPECT_EQ(line.find_first_of("{}"), std::string::npos) << language << ": " << line;
    }

    test::TempDir dir;
};

TEST_F(ProgramLanguageTest, EveryShippedLanguageIsInstalled) {
    const std::vector<std::string> available = available_languages(paths().locale_dir());
    for (const char* language : {"en", "de", "es", "fr", "pt_BR", "ru"})
        EXPECT_NE(std::find(available.begin(), available.end(), language), available.end())
            << language;
}

// The player's choice, kept in the settings, whatever the system says.
TEST_F(ProgramLanguageTest, EachLanguageChosenInTheSettingsIsSpokenFromTheStart) {
    for (const std::string& language : available_languages(paths().locale_dir())) {
        if (language == ENGLISH) continue;
        const fs::path root = dir.path() / language;
        fs::create_directories(root / "config");
        std::ofstream(root / "config" / "settings.json")
            << "{\"language\": \"" << language << "\"}\n";
        const test::ProgramConsole r = run(root);
        ASSERT_EQ(r.code, 0) << r.err;
        expect_spoken_in(language, r);
        use_language(ENGLISH, catalogue_folders(game_data_dir()));
    }
}

// With no choice kept, the system's language, from whichever variable names it.
TEST_F(ProgramLanguageTest, TheSystemsLanguageIsSpokenWithoutAChoice) {
    struct Case {
        std::optional<std::string> language;
        std::optional<std::string> lang;
        std::string expected;
    };
    const Case cases[] = {
        {"de", std::nullopt, "de"},
        {std::nullopt, "fr_FR.UTF-8", "fr"},
        {"pt_PT:es", "C.UTF-8", "pt_BR"},
    };
    int run_number = 0;
    for (const Case& c : cases) {
        test::ScopedEnv language("LANGUAGE", c.language);
        test::ScopedEnv lang("LANG", c.lang);
        test::ScopedEnv all("LC_ALL", std::nullopt);
        test::ScopedEnv messages("LC_MESSAGES", std::nullopt);
        const test::ProgramConsole r = run(dir.path() / ("system" + std::to_string(++run_number)));
        ASSERT_EQ(r.code, 0) << r.err;
        expect_spoken_in(c.expected, r);
    }
}

}  // namespace
}  // namespace moravel
