/*
 * Checks Settings, which reads a JSON file of named settings when it is built, and writes the
 * whole file, with keys sorted and missing values filled in, when it saves. Numbers are clamped to
 * the range of their spec, and unusable values fall back to the default. Loading an existing file
 * never rewrites it: only a first run without a file, or a save, writes. A spec list passed to the
 * constructor declares number and text settings; without one the game's own specs are used. The
 * fixture gives each test a fresh folder and reads and writes the file byte for byte.
 */
#include "util/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/host.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

// The file as the game writes it with every other setting at its default.
std::string file_with_turn_rate(const std::string& rate) {
    // The exact bytes a save writes: keys in alphabetical order, two-space indent, numbers with a
    // decimal part (120.0), no newline at the end. Only the turn rate changes between calls.
    return "{\n  \"ambienceVolumeDb\": 0.0,\n  \"effectsVolumeDb\": 0.0,\n  \"hrtf\": \"\",\n  "
           "\"language\": \"\",\n  "
           "\"speechRate\": 0.0,\n  \"speechVoice\": \"\",\n  "
           "\"spokenDirection\": 0.0,\n  \"turnRateDegreesPerSecond\": " +
           rate + "\n}";
}

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = make_unique_folder(fs::temp_directory_path(), "moravel-settings-");
        // The file is not created here, so building a Settings without writing first is a first
        // run.
        file = root / "settings.json";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Binary mode keeps line endings exactly as written on every platform, so byte comparisons
    // hold.
    void write(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root;
    fs::path file;
};

// A missing file is written out with the defaults, and no settings.json.tmp remains afterwards.
TEST_F(SettingsTest, FirstRunWritesTheDefaults) {
    Settings settings(file);
    EXPECT_DOUBLE_EQ(settings.turn_rate(), 120.0);
    EXPECT_EQ(read(), file_with_turn_rate("120.0"));
    EXPECT_FALSE(fs::exists(root / "settings.json.tmp"));
}

TEST_F(SettingsTest, StoredValuesAreReadClampedOrDefaulted) {
    // Range 30 to 400, default 120. For example, 500 clamps to 400 and 10 to 30. A quoted number
    // is accepted even with spaces around it, so " 45.5 " gives 45.5. Other texts, booleans, null,
    // arrays and the text "nan" give the default, and -1e308 clamps to 30.
    const std::vector<std::pair<std::string, double>> cases = {
        {"200", 200.0},        {"500", 400.0},   {"10", 30.0},         {"30", 30.0},
        {"400.0", 400.0},      {"\"90\"", 90.0}, {"\" 45.5 \"", 45.5}, {"\"fast\"", 120.0},
        {"\"90 deg\"", 120.0}, {"true", 120.0},  {"null", 120.0},      {"[150]", 120.0},
        {"\"nan\"", 120.0},    {"-1e308", 30.0},
    };
    for (const auto& [stored, expected] : cases) {
        const std::string text = "{\"turnRateDegreesPerSecond\": " + stored + "}";
        write(text);
        Settings settings(file);
        EXPECT_DOUBLE_EQ(settings.turn_rate(), expected) << stored;
        EXPECT_EQ(read(), text) << "loading must not rewrite the file";
    }
}

// The ambience and effects volumes, in dB: 0 down to -40.
TEST_F(SettingsTest, StoredVolumesByKindAreReadClampedOrDefaulted) {
    // Volumes are clamped to the range -40 to 0 with a default of 0: 5 gives 0, and -50 gives -40.
    const std::vector<std::pair<std::string, double>> cases = {
        {"-6", -6.0},     {"-6.5", -6.5},    {"5", 0.0},    {"-50", -40.0},
        {"\"-8\"", -8.0}, {"\"loud\"", 0.0}, {"null", 0.0}, {"-1e308", -40.0},
    };
    // Each volume key is loaded alone; the turn rate must stay at its default.
    for (const std::string_view key : {AMBIENCE_VOLUME_KEY, EFFECTS_VOLUME_KEY}) {
        for (const auto& [stored, expected] : cases) {
            const std::string text = "{\"" + std::string(key) + "\": " + stored + "}";
            write(text);
            Settings settings(file);
            EXPECT_DOUBLE_EQ(settings.get(key), expected) << text;
            EXPECT_DOUBLE_EQ(settings.turn_rate(), 120.0) << text;
            EXPECT_EQ(read(), text) << "loading must not rewrite the file";
        }
    }
}

TEST_F(SettingsTest, UnusableFilesKeepTheDefaultsAndAreNotOverwritten) {
    // A top-level array, a cut-off object, an empty file and a bare number all leave every setting
    // at its default, and the file is not touched.
    for (const std::string text : {"[1, 2, 3]", "{\"turnRateDegreesPerSecond\": ", "", "42"}) {
        write(text);
        Settings settings(file);
        EXPECT_DOUBLE_EQ(settings.turn_rate(), 120.0) << text;
        EXPECT_EQ(read(), text);
    }
}

// adjust adds the step, clamps the result and saves: 395 + 15 = 410 clamps to 400, and 30 - 15 =
// 15 clamps to 30. A fresh Settings then reads the saved value back.
TEST_F(SettingsTest, AdjustClampsAndSaves) {
    Settings settings(file);
    settings.turn_rate(395.0);
    EXPECT_DOUBLE_EQ(settings.adjust(TURN_RATE_KEY, 15.0), 400.0);
    EXPECT_DOUBLE_EQ(Settings(file).turn_rate(), 400.0);
    settings.turn_rate(30.0);
    EXPECT_DOUBLE_EQ(settings.adjust(TURN_RATE_KEY, -15.0), 30.0);
    EXPECT_EQ(read(), file_with_turn_rate("30.0"));
}

// Passing false clamps the value in memory (1000 becomes 400) but leaves the file as it was until
// save() is called.
TEST_F(SettingsTest, SetWithoutSavingLeavesTheFile) {
    Settings settings(file);
    EXPECT_DOUBLE_EQ(settings.set(TURN_RATE_KEY, 1000.0, false), 400.0);
    EXPECT_DOUBLE_EQ(settings.get(TURN_RATE_KEY), 400.0);
    EXPECT_EQ(read(), file_with_turn_rate("120.0"));
    settings.save();
    EXPECT_EQ(read(), file_with_turn_rate("400.0"));
}

// An unknown key survives loading, but the next save writes only the keys in the specs, so
// "volume" is dropped. The turn_rate setter saves.
TEST_F(SettingsTest, ExtraKeysSurviveLoadingButNotTheNextSave) {
    const std::string text = "{\"volume\": 3, \"turnRateDegreesPerSecond\": 500}";
    write(text);
    Settings settings(file);
    EXPECT_EQ(read(), text);
    settings.turn_rate(150.0);
    EXPECT_EQ(read(), file_with_turn_rate("150.0"));
}

// The folder for the file cannot be made because a file is in the way: the failed write is not
// reported, and the values in memory still change.
TEST_F(SettingsTest, UnwritableFileIsIgnoredAndValuesStillApply) {
    std::ofstream(root / "blocker") << "a file where a folder should be";
    Settings settings(root / "blocker" / "settings.json");
    EXPECT_DOUBLE_EQ(settings.turn_rate(), 120.0);
    EXPECT_DOUBLE_EQ(settings.turn_rate(200.0), 200.0);
    EXPECT_DOUBLE_EQ(settings.turn_rate(), 200.0);
}

// A key with no spec throws invalid_argument on both get and set.
TEST_F(SettingsTest, UnknownKeyIsTheCallersError) {
    Settings settings(file);
    EXPECT_THROW(settings.set("masterVolume", 1.0), std::invalid_argument);
    EXPECT_THROW(settings.get("masterVolume"), std::invalid_argument);
}

// A number and a text, as a later setting of each kind is declared.
constexpr SettingSpec TYPED_SPECS[] = {
    {TURN_RATE_KEY, 120.0, 30.0, 400.0},
    {"voiceName", 0.0, 0.0, 0.0, SettingKind::TEXT, "system"},
};

TEST_F(SettingsTest, StoredTextsAreKeptCutOrDefaulted) {
    // The split case is 255 bytes of y, two bytes for é and one z, 258 bytes in all. The text is
    // cut back to whole UTF-8 characters, so only the 255 y are left.
    const std::string long_text(300, 'x');
    // 255 ASCII bytes then a two-byte letter: cutting at 256 would split it.
    const std::string split = std::string(255, 'y') + "\u00e9z";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"Anna\"", "Anna"},
        {"\"\"", ""},
        {"\"Caf\\u00e9\"", "Caf\xC3\xA9"},
        {"12", "system"},
        {"null", "system"},
        {"true", "system"},
        {"[\"Anna\"]", "system"},
        {"{\"name\": \"Anna\"}", "system"},
        {"\"" + long_text + "\"", std::string(MAX_SETTING_TEXT, 'x')},
        {"\"" + split + "\"", std::string(255, 'y')},
    };
    for (const auto& [stored, expected] : cases) {
        const std::string text =
            "{\"turnRateDegreesPerSecond\": 150, \"voiceName\": " + stored + "}";
        write(text);
        Settings settings(file, {}, TYPED_SPECS);
        EXPECT_EQ(settings.get_text("voiceName"), expected) << stored;
        EXPECT_DOUBLE_EQ(settings.turn_rate(), 150.0) << stored;
        EXPECT_EQ(read(), text) << "loading must not rewrite the file";
    }
}

// Numbers and texts share one sorted file. Quotes inside a text are escaped when written and read
// back intact. Passing 3, without saving, gives the default "system".
TEST_F(SettingsTest, NumbersAndTextsAreWrittenTogetherSorted) {
    Settings settings(file, {}, TYPED_SPECS);
    EXPECT_EQ(read(), "{\n  \"turnRateDegreesPerSecond\": 120.0,\n  \"voiceName\": \"system\"\n}");
    EXPECT_EQ(settings.set_text("voiceName", "Anna \"the\" voice"), "Anna \"the\" voice");
    EXPECT_EQ(read(),
              "{\n  \"turnRateDegreesPerSecond\": 120.0,\n  \"voiceName\": \"Anna \\\"the\\\" "
              "voice\"\n}");
    EXPECT_EQ(Settings(file, {}, TYPED_SPECS).get_text("voiceName"), "Anna \"the\" voice");
    EXPECT_EQ(settings.set_text("voiceName", 3, false), "system");
}

// Each key is read and written only through its own kind: number calls on a text key throw, text
// calls on a number key throw, and an undeclared text key throws too.
TEST_F(SettingsTest, AKindIsReadAndWrittenOnlyAsItself) {
    Settings settings(file, {}, TYPED_SPECS);
    EXPECT_THROW(settings.set("voiceName", 1.0), std::invalid_argument);
    EXPECT_THROW(settings.get("voiceName"), std::invalid_argument);
    EXPECT_THROW(settings.set_text(TURN_RATE_KEY, "fast"), std::invalid_argument);
    EXPECT_THROW(settings.get_text(TURN_RATE_KEY), std::invalid_argument);
    EXPECT_THROW(settings.get_text("speechVoiceName"), std::invalid_argument);
}

// A file as the builds that knew only the turning speed wrote it.
TEST_F(SettingsTest, AFileFromAnOlderBuildLoadsUnchanged) {
    const std::string older = "{\n  \"turnRateDegreesPerSecond\": 150.0\n}";
    write(older);
    Settings settings(file, {}, TYPED_SPECS);
    EXPECT_DOUBLE_EQ(settings.turn_rate(), 150.0);
    EXPECT_EQ(settings.get_text("voiceName"), "system");
    EXPECT_EQ(read(), older);
    Settings game(file);
    EXPECT_DOUBLE_EQ(game.turn_rate(), 150.0);
    for (const SettingSpec& spec : SETTING_SPECS) {
        if (spec.kind == SettingKind::NUMBER && spec.key != TURN_RATE_KEY) {
            EXPECT_DOUBLE_EQ(game.get(spec.key), spec.default_value) << spec.key;
        }
    }
    EXPECT_EQ(read(), older);
    settings.save();
    EXPECT_EQ(read(), "{\n  \"turnRateDegreesPerSecond\": 150.0,\n  \"voiceName\": \"system\"\n}");
}

// The 3D sound: a data set's name or "off", kept as given; anything but a text is the game's
// own set (empty).
TEST_F(SettingsTest, TheChosenHrtfRoundTrips) {
    // The HRTF text starts empty, and each name, including "off", one with a comma and the empty
    // string, survives a save and a fresh load. A stored number gives the empty default.
    Settings settings(file);
    EXPECT_EQ(settings.get_text(HRTF_KEY), "");
    for (const std::string name : {"default-44100", "off", "my ears, measured", ""}) {
        settings.set_text(HRTF_KEY, name);
        EXPECT_EQ(Settings(file).get_text(HRTF_KEY), name);
    }
    write("{\"hrtf\": 44100}");
    EXPECT_EQ(Settings(file).get_text(HRTF_KEY), "");
}

// The text form rounds the turn rate to a whole number: 127.6 is shown as 128.
TEST_F(SettingsTest, TextFormRoundsTheTurnRate) {
    Settings settings(file);
    EXPECT_EQ(settings.text(), "<Settings turn 120 deg/s>");
    settings.turn_rate(127.6);
    EXPECT_EQ(settings.text(), "<Settings turn 128 deg/s>");
}

}  // namespace
}  // namespace moravel
