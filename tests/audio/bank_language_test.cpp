// The sound bank in the player's language: a declared file is taken from the language's overlay
// (locale/LANG/ under the data root) when it holds one, else the English file; the language is
// the one chosen when the level's bank is made. Real files in a data tree of the test's own (AAC
// and WAV), decoded by a real engine rendering into memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "audio/bank.h"
#include "audio/engine.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "util/language.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(MORAVEL_FIXTURES) / "audio";

void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A mono 16-bit WAV of `seconds` of a quiet tone at 44100 Hz.
void write_wav(const fs::path& file, double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * 44100);
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i)
        put_le(data,
               static_cast<std::uint16_t>(
                   static_cast<std::int16_t>(8000 * std::sin(2.0 * M_PI * 440.0 * i / 44100))),
               2);
    std::string out = "RIFF";
    put_le(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);     // the format chunk's size
    put_le(out, 1, 2);      // PCM
    put_le(out, 1, 2);      // one channel
    put_le(out, 44100, 4);  // frames a second
    put_le(out, 88200, 4);  // bytes a second
    put_le(out, 2, 2);      // bytes a frame
    put_le(out, 16, 2);     // bits a sample
    out += "data";
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << out << data;
}

void copy_fixture(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
}

class BankLanguageTest : public ::testing::Test {
  protected:
    // English: a spoken line (AAC, 0.5 s), a cry (WAV, 0.05 s) and a drip (WAV, 0.05 s).
    // German: the line (AAC, 0.2 s) and the cry (WAV, 0.5 s); the drip has no German file.
    void SetUp() override {
        const fs::path& root = tree_.path();
        copy_fixture(FIXTURES / "loader" / "tone_440hz_mono.m4a", root / "voices" / "line.m4a");
        copy_fixture(FIXTURES / "bank" / "tick.m4a", german() / "voices" / "line.m4a");
        write_wav(root / "voices" / "cry.wav", 0.05);
        write_wav(german() / "voices" / "cry.wav", 0.5);
        write_wav(root / "sfx" / "drip.wav", 0.05);
        const fs::path playlist = default_playlist_dir(root) / "lvl.OrbPlayListModel#0.sexp";
        fs::create_directories(playlist.parent_path());
        std::ofstream(playlist) << "(playlist (name lvl)\n"
                                   " (sound (bundle (path voices) (name line)))\n"
                                   " (sound (bundle (path voices) (name cry) (extension wav)))\n"
                                   " (sound (bundle (path sfx) (name drip) (extension wav))))\n";
        folders_ = {tree_.path() / "no_catalogues", tree_.path() / "no_catalogues"};
    }
    void TearDown() override { use_language("en", folders_); }

    fs::path german() const { return default_locale_dir(tree_.path()) / "de"; }

    // Each sound's file and decoded length in seconds, as a bank made now hands it out.
    std::vector<std::pair<fs::path, double>> heard() {
        SoundBank bank(*engine_, tree_.path());
        EXPECT_EQ(bank.load_playlist("lvl"), 3u);
        std::vector<std::pair<fs::path, double>> out;
        for (const char* name : {"line", "cry", "drip"}) {
            Sound* sound = bank.sound(name);
            EXPECT_NE(sound, nullptr) << name;
            if (sound == nullptr) continue;
            out.emplace_back(bank.catalog().spec(name)->path, sound->duration());
        }
        return out;
    }

    test::TempDir tree_;
    test::LoopbackEngine engine_;
    CatalogueFolders folders_;
};

TEST_F(BankLanguageTest, TheLanguagesFileIsTakenWhereThereIsOneElseTheEnglish) {
    const fs::path& root = tree_.path();
    struct Case {
        std::string language;
        fs::path line, cry;
        double line_seconds, cry_seconds;
    };
    const Case cases[] = {
        {"en", root / "voices" / "line.m4a", root / "voices" / "cry.wav", 0.5, 0.05},
        {"de", german() / "voices" / "line.m4a", german() / "voices" / "cry.wav", 0.2, 0.5},
        // A language without an overlay folder hears English.
        {"fr", root / "voices" / "line.m4a", root / "voices" / "cry.wav", 0.5, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        use_language(c.language, folders_);
        const auto sounds = heard();
        ASSERT_EQ(sounds.size(), 3u);
        EXPECT_EQ(sounds[0].first, c.line);
        EXPECT_NEAR(sounds[0].second, c.line_seconds, 0.03);
        EXPECT_EQ(sounds[1].first, c.cry);
        EXPECT_NEAR(sounds[1].second, c.cry_seconds, 0.01);
        EXPECT_EQ(sounds[2].first, root / "sfx" / "drip.wav");  // never translated
        EXPECT_NEAR(sounds[2].second, 0.05, 0.01);
    }
}

TEST_F(BankLanguageTest, ALanguageChosenDuringALevelIsHeardFromTheNextLevelOn) {
    use_language("de", folders_);
    SoundBank playing(*engine_, tree_.path());
    playing.load_playlist("lvl");
    use_language("en", folders_);
    // The level being played keeps its lines, even those it had not played yet.
    EXPECT_EQ(playing.catalog().language(), "de");
    EXPECT_EQ(fs::path(playing.catalog().spec("line")->path), german() / "voices" / "line.m4a");
    EXPECT_TRUE(playing.ensure("late", "voices/cry.wav"));
    EXPECT_EQ(fs::path(playing.catalog().spec("late")->path), german() / "voices" / "cry.wav");

    SoundBank next(*engine_, tree_.path());
    next.load_playlist("lvl");
    EXPECT_EQ(fs::path(next.catalog().spec("line")->path), tree_.path() / "voices" / "line.m4a");
    ASSERT_NE(next.sound("line"), nullptr);
    EXPECT_NEAR(next.sound("line")->duration(), 0.5, 0.03);
}

TEST(LocalizedDataFile, ALanguageCodeNeverLeavesTheOverlayFolder) {
    test::TempDir dir;
    const fs::path root = dir.path() / "data";
    const fs::path locale = root / "locale";
    write_wav(root / "a" / "line.wav", 0.01);
    write_wav(locale / "a" / "line.wav", 0.01);  // what "de/.." would name
    write_wav(root / "line.wav", 0.01);          // what ".." would name
    for (const char* language : {"", "en", "..", ".", "de/..", "de\\.."}) {
        EXPECT_EQ(localized_data_file(root, locale, language, "a/line.wav"),
                  root / "a" / "line.wav")
            << language;
    }
}

}  // namespace
}  // namespace moravel
