/*
 * Tests for the sound catalog that resolves level playlists and for the sound bank that turns the
 * catalog's declarations into playable sounds. Each test first builds a game data tree in a
 * temporary folder: hand-made 16-bit PCM WAV files, and playlist files whose s-expression text the
 * `sounds` and `includes` helpers generate. The first group checks playlist resolution alone:
 * include order, cycles, redeclaration, missing files, caching and parse errors. The second group
 * runs `SoundBank` on a loopback engine that renders into memory, so decoding, random draws,
 * sources and the mix can be checked without a device.
 */
#include "audio/bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>

#include "audio/engine.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Creates any missing parent folders and truncates an existing file, so a test can rewrite a
// playlist or mend a broken sound in place. The fatal assertion returns only from this helper.
void write_bytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out) << file;
}

// Writes little-endian, lowest byte first: 44100 (0xAC44) becomes 44 AC 00 00, as the RIFF header
// fields need.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
// Same little-endian order on two bytes, used for PCM samples and the 16-bit header fields.
void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

// A 16-bit PCM WAV of a sine tone, the same on every channel.
std::string wav_bytes(int frames, int channels = 1, double hz = 440.0, int rate = 44100) {
    // Samples are interleaved frame by frame, so each frame repeats one value once per channel.
    std::string data;
    for (int i = 0; i < frames; ++i) {
        // Amplitude 0.5 keeps peaks near 16383 of 32767. The cast through int16 to uint16 keeps
        // negative samples as their two's-complement bit pattern.
        double s = 0.5 * std::sin(2.0 * M_PI * hz * i / rate);
        for (int c = 0; c < channels; ++c)
            put_u16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767)));
    }
    std::string out = "RIFF";
    // The RIFF size counts everything after this field: "WAVE" (4) plus the fmt chunk (8 + 16)
    // plus the data header (8) is 36, then the samples.
    put_u32(out, static_cast<std::uint32_t>(36 + data.size()));
    out += "WAVEfmt ";
    // A fmt chunk of 16 bytes with format tag 1, which is plain PCM.
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, static_cast<std::uint16_t>(channels));
    put_u32(out, static_cast<std::uint32_t>(rate));
    // Byte rate is rate × channels × 2 bytes: 44100 × 1 × 2 = 88200 for the default mono tone.
    put_u32(out, static_cast<std::uint32_t>(rate * channels * 2));
    // Block align is bytes per frame: two per channel.
    put_u16(out, static_cast<std::uint16_t>(channels * 2));
    put_u16(out, 16);
    out += "data";
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

// A game data tree in a fresh folder: playlists under meta/OrbPlayListModel, audio anywhere.
class DataTree {
  public:
    // Every relative sound path in a playlist resolves against this root.
    const fs::path& root() const { return dir_.path(); }
    // Playlists go wherever `default_playlist_dir` places them under the root, the same folder the
    // code under test searches by default.
    fs::path meta() const { return default_playlist_dir(root()); }

    // The stem plus ".OrbPlayListModel#0.sexp" is the file name that `includes` refers to and
    // `load_playlist(stem)` finds.
    void playlist(const std::string& stem, const std::string& text) {
        write_bytes(meta() / (stem + ".OrbPlayListModel#0.sexp"), text);
    }
    // The default 2205 frames at 44100 Hz make a 0.05 s tone.
    void wav(const std::string& relative, int frames = 2205) {
        write_bytes(root() / relative, wav_bytes(frames));
    }

  private:
    // Owns the temporary folder, so every file written through the tree lives only as long as the
    // test.
    test::TempDir dir_;
};

// (sound (spatialized yes) (bundle (path p) (name n) (extension wav))) for each "p/n".
std::string sounds(const std::vector<std::string>& files, const std::string& flags = "") {
    // Text goes into a playlist body, so callers wrap it in "(playlist ... )".
    std::string text;
    for (const std::string& file : files) {
        // The split is at the last slash: "lvl/own" gives path "lvl" and name "own", a bare "own"
        // gives an empty path, and "lvl/" gives an empty name.
        auto slash = file.rfind('/');
        std::string path = slash == std::string::npos ? "" : file.substr(0, slash);
        std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        // Flags go before the bundle. With the default empty flags the sound has no (spatialized)
        // entry at all, which the tests read as not spatialised.
        text += "  (sound " + flags + " (bundle (path \"" + path + "\") (name \"" + name +
                "\") (extension wav)))\n";
    }
    return text;
}

// Each include names the other playlist by its stem with the "#0" suffix. The catalog maps that
// name back to the file that `DataTree::playlist` writes.
std::string includes(const std::vector<std::string>& stems) {
    std::string text;
    for (const std::string& stem : stems)
        text += "  (playlist (name \"" + stem + ".OrbPlayListModel#0\"))\n";
    return text;
}

// Keeps the catalog's order, which is what the ordering tests compare.
std::vector<std::string> names_of(const SoundCatalog& catalog) {
    std::vector<std::string> names;
    for (const SoundSpec& spec : catalog.specs()) names.push_back(spec.name);
    return names;
}

// --- Playlist resolution, no audio ---------------------------------------------------------------

TEST(SoundCatalog, WalksIncludesDepthFirstAndEachStemOnce) {
    // Every sound file exists, so any sound left out of the result was dropped by the include walk
    // and not by a missing file.
    DataTree tree;
    for (const char* f : {"lvl/own.wav", "a/a1.wav", "c/c1.wav", "b/b1.wav", "d/d1.wav"})
        tree.wav(f);
    // level -> a, b, a again, level itself;  a -> c, level (a cycle);  b -> c, d;  c -> a.
    tree.playlist("level", "(playlist (name \"Level One\")\n" + sounds({"lvl/own"}) +
                               includes({"_a", "_b", "_a", "level"}) + ")");
    tree.playlist("_a", "(playlist" + sounds({"a/a1"}) + includes({"_c", "level"}) + ")");
    tree.playlist("_b", "(playlist" + sounds({"b/b1"}) + includes({"_c", "_d"}) + ")");
    tree.playlist("_c", "(playlist" + sounds({"c/c1"}) + includes({"_a"}) + ")");
    tree.playlist("_d", "(playlist" + sounds({"d/d1"}) + ")");

    SoundCatalog catalog(tree.root(), tree.meta());
    // Trace: level gives own, then _a gives a1, then _a's include _c gives c1. _c's include _a and
    // _a's include level are already visited. Then _b gives b1, its _c is skipped, and _d gives
    // d1. The second _a and level itself are skipped too, so the count is 5.
    EXPECT_EQ(catalog.load_playlist("level"), 5u);
    // A playlist's own sounds come before those of its includes, and includes nest.
    EXPECT_THAT(names_of(catalog), ElementsAre("own", "a1", "c1", "b1", "d1"));
    // The bank's name comes from the (name) entry of the playlist asked for, not from a stem.
    EXPECT_EQ(catalog.name(), "Level One");
    // A declaration's path is the data root, then the bundle path, then name.extension.
    EXPECT_EQ(catalog.spec("c1")->path, (tree.root() / "c" / "c1.wav").string());
}

TEST(SoundCatalog, LaterDeclarationsReplaceEarlierOnesInPlace) {
    DataTree tree;
    for (const char* f : {"lvl/door.wav", "lvl/wind.wav", "shared/door.wav", "lvl/late.wav"})
        tree.wav(f);
    // The include is written before level's own sounds, yet level's own door, wind and second wind
    // are still read first. Then _shared's door replaces level's door and late is added.
    tree.playlist("level", "(playlist\n" + includes({"_shared"}) +
                               sounds({"lvl/door", "lvl/wind"}, "(spatialized yes) (gain 0.5)") +
                               "  (sound (bundle (path lvl) (name wind) (extension wav))))");
    tree.playlist("_shared",
                  "(playlist" + sounds({"shared/door", "lvl/late"}, "(preload 1)") + ")");

    SoundCatalog catalog(tree.root(), tree.meta());
    EXPECT_EQ(catalog.load_playlist("level"), 5u);  // replaced declarations count again
    // A replaced name keeps the position of its first declaration, so door stays first even though
    // its final declaration came from the include.
    EXPECT_THAT(names_of(catalog), ElementsAre("door", "wind", "late"));
    const SoundSpec* door = catalog.spec("door");  // the included bank declared it later
    EXPECT_EQ(door->path, (tree.root() / "shared" / "door.wav").string());
    // Replacement is whole: nothing of the earlier declaration (spatialised, gain 0.5) is merged
    // into the later one.
    EXPECT_FALSE(door->spatialized);
    EXPECT_TRUE(door->preload);
    EXPECT_EQ(door->gain, std::nullopt);
    const SoundSpec* wind = catalog.spec("wind");  // redeclared later in the same file
    EXPECT_FALSE(wind->spatialized);
    EXPECT_EQ(wind->gain, std::nullopt);
    EXPECT_EQ(catalog.count(), 3u);
}

TEST(SoundCatalog, MissingFilesAreDroppedSilently) {
    DataTree tree;
    tree.wav("lvl/here.wav");
    // This makes a folder at lvl/folder.wav. The declaration "lvl/folder" must not accept it.
    tree.wav("lvl/folder.wav/inner.wav");  // a folder named like a sound file is not one
    // A real file named ".wav". Its declaration "lvl/" has an empty name and must still be
    // dropped.
    tree.wav("lvl/.wav");
    tree.playlist("level", "(playlist\n" + sounds({"lvl/here", "lvl/gone", "lvl/folder", "lvl/"}) +
                               includes({"_nowhere", "_gone"}) + ")");
    SoundCatalog catalog(tree.root(), tree.meta());
    // Only "here" counts. The missing file, the folder, the empty name and the two absent includes
    // add nothing and raise nothing.
    EXPECT_EQ(catalog.load_playlist("level"), 1u);
    EXPECT_THAT(names_of(catalog), ElementsAre("here"));
    EXPECT_FALSE(catalog.has("gone"));
    EXPECT_FALSE(catalog.has("folder"));
    EXPECT_FALSE(catalog.has(""));

    SoundCatalog empty(tree.root(), tree.meta());
    // An unknown top-level stem loads nothing, and the bank then has no name.
    EXPECT_EQ(empty.load_playlist("mv1_99"), 0u);
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.name(), "");
    // A playlist folder that does not exist behaves like an empty one.
    SoundCatalog no_meta(tree.root(), tree.root() / "no such folder");
    EXPECT_EQ(no_meta.load_playlist("level"), 0u);
}

TEST(SoundCatalog, FindsThePlaylistFileOfTheStemOnly) {
    DataTree tree;
    for (const char* f : {"x/one.wav", "x/ten.wav", "x/bee.wav", "x/other.wav"}) tree.wav(f);
    // "mv1_10" and "mv1_1b" both begin with "mv1_1". Loading "mv1_1" must read only its own file.
    write_bytes(tree.meta() / "mv1_1.OrbPlayListModel#0.sexp",
                "(playlist" + sounds({"x/one"}) + ")");
    write_bytes(tree.meta() / "mv1_10.OrbPlayListModel#0.sexp",
                "(playlist" + sounds({"x/ten"}) + ")");
    write_bytes(tree.meta() / "mv1_1b.OrbPlayListModel#0.sexp",
                "(playlist" + sounds({"x/bee"}) + ")");
    write_bytes(tree.meta() / "odd.OrbPlayListModel-v2.sexp",
                "(playlist" + sounds({"x/other"}) + ")");
    write_bytes(tree.meta() / "mv1_2.OrbPlayListModel#0.sexp.bak", "(playlist (name bad))");

    SoundCatalog catalog(tree.root(), tree.meta());
    // One sound, "one", shows that neither longer stem was merged in.
    EXPECT_EQ(catalog.load_playlist("mv1_1"), 1u);
    EXPECT_THAT(names_of(catalog), ElementsAre("one"));
    EXPECT_EQ(catalog.name(), "mv1_1");  // no (name) in the file: the stem names the bank
    // A file named "odd.OrbPlayListModel-v2.sexp" is still found for the stem "odd", so the part
    // after ".OrbPlayListModel" is not fixed to "#0".
    EXPECT_EQ(catalog.load_playlist("odd"), 1u);
    // A name ending in ".sexp.bak" is not taken as a playlist.
    EXPECT_EQ(catalog.find_playlist("mv1_2"), nullptr);
    EXPECT_EQ(catalog.name(), "mv1_1");  // the first playlist loaded keeps naming it
}

TEST(SoundCatalog, ParsesEachStemOncePerCatalog) {
    DataTree tree;
    tree.wav("x/first.wav");
    tree.wav("x/second.wav");
    tree.playlist("_shared", "(playlist" + sounds({"x/first"}) + ")");
    SoundCatalog catalog(tree.root(), tree.meta());
    EXPECT_EQ(catalog.load_playlist("_shared"), 1u);
    EXPECT_EQ(catalog.load_playlist("_missing"), 0u);

    // The files change on disk after the first loads. The catalog must keep answering from what it
    // first saw.
    tree.playlist("_shared", "(playlist" + sounds({"x/second"}) + ")");
    tree.playlist("_missing", "(playlist" + sounds({"x/second"}) + ")");
    EXPECT_EQ(catalog.load_playlist("_shared"), 1u);   // the remembered parse
    EXPECT_EQ(catalog.load_playlist("_missing"), 0u);  // remembered as having no file
    EXPECT_THAT(names_of(catalog), ElementsAre("first"));

    // A new catalog has no memory of earlier parses, so it reads the rewritten file.
    SoundCatalog fresh(tree.root(), tree.meta());
    fresh.load_playlist("_shared");
    EXPECT_THAT(names_of(fresh), ElementsAre("second"));
}

TEST(SoundCatalog, MalformedPlaylistRaisesWithItsFileName) {
    DataTree tree;
    tree.wav("x/a.wav");
    tree.playlist("level", "(playlist" + sounds({"x/a"}) + includes({"_bad"}) + ")");
    tree.playlist("_bad", "(playlist\n (sound (bundle (name a)))))\n");
    SoundCatalog catalog(tree.root(), tree.meta());
    try {
        catalog.load_playlist("level");
        FAIL() << "accepted";
    } catch (const SexpError& error) {
        // The error is raised while resolving level's include, yet it names the included file and
        // the line where the extra ")" stands.
        EXPECT_THAT(error.what(), HasSubstr("unbalanced ) in sexp"));
        EXPECT_THAT(error.what(), HasSubstr("'_bad.OrbPlayListModel#0.sexp', line 2"));
    }
    // A failed parse is not remembered: the next load reads the file again.
    EXPECT_THROW(catalog.load_playlist("_bad"), SexpError);
}

TEST(SoundCatalog, ReadsPlaylistsAsUtf8ReplacingBadBytes) {
    DataTree tree;
    tree.wav("x/caf\xc3\xa9.wav");
    tree.wav("x/bad\xef\xbf\xbd.wav");
    // Invalid bytes sit in a comment, and the playlist name ends in a truncated multi-byte
    // sequence. Reading must not fail on either.
    tree.playlist("level", "; \xff\xfe stray bytes in a comment\n(playlist (name \"lvl\xe2\x82\")" +
                               sounds({"x/caf\xc3\xa9", "x/bad\x80"}) + ")");
    SoundCatalog catalog(tree.root(), tree.meta());
    EXPECT_EQ(catalog.load_playlist("level"), 2u);
    // The truncated sequence becomes the UTF-8 encoding of U+FFFD.
    EXPECT_EQ(catalog.name(), "lvl\xef\xbf\xbd");
    EXPECT_TRUE(catalog.has("caf\xc3\xa9"));
    EXPECT_TRUE(catalog.has("bad\xef\xbf\xbd"));
}

TEST(SoundCatalog, DeclarationsWithoutAFolderStayUnderTheDataRoot) {
    DataTree tree;
    tree.wav("rootsound.wav");
    tree.playlist("level",
                  "(playlist (sound (bundle (name rootsound) (extension wav)))"
                  " (sound (bundle (path \"/a//b/\") (name deep) (extension wav))))");
    tree.wav("a/b/deep.wav");
    SoundCatalog catalog(tree.root(), tree.meta());
    EXPECT_EQ(catalog.load_playlist("level"), 2u);
    EXPECT_EQ(catalog.spec("rootsound")->path, (tree.root() / "rootsound.wav").string());
    EXPECT_EQ(catalog.spec("deep")->path, (tree.root() / "a" / "b" / "deep.wav").string());
}

TEST(SoundCatalog, EnsureDeclaresOnlyExistingFilesAndKeepsDeclaredNames) {
    DataTree tree;
    tree.wav("lvl/door.wav");
    tree.wav("other/mv1_9/voice.wav");
    tree.playlist("level", "(playlist" + sounds({"lvl/door"}, "(spatialized yes)") + ")");
    SoundCatalog catalog(tree.root(), tree.meta());
    catalog.load_playlist("level");

    // A name already declared keeps its declared path and flags. The path and flag passed in are
    // ignored, and the call still answers true.
    EXPECT_TRUE(catalog.ensure("door", "nowhere/else.wav", false));
    EXPECT_EQ(catalog.spec("door")->path, (tree.root() / "lvl" / "door.wav").string());
    EXPECT_TRUE(catalog.spec("door")->spatialized);

    // The file must exist under the root, or nothing is declared.
    EXPECT_FALSE(catalog.ensure("ghost", "other/ghost.wav"));
    EXPECT_FALSE(catalog.has("ghost"));
    // An empty name is refused even when the file exists.
    EXPECT_FALSE(catalog.ensure("", "other/mv1_9/voice.wav"));

    EXPECT_TRUE(catalog.ensure("voice", "other/mv1_9/voice.wav"));
    const SoundSpec* voice = catalog.spec("voice");
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->path, (tree.root() / "other" / "mv1_9" / "voice.wav").string());
    // The flag left out means spatialised. Preload and gain keep their defaults.
    EXPECT_TRUE(voice->spatialized);
    EXPECT_FALSE(voice->preload);
    EXPECT_EQ(voice->gain, std::nullopt);
    // Names are independent: "flat" points at the same file as "voice" but is declared on its own,
    // here not spatialised.
    EXPECT_TRUE(catalog.ensure("flat", "other/mv1_9/voice.wav", false));
    EXPECT_FALSE(catalog.spec("flat")->spatialized);
}

TEST(SoundCatalog, NameListsAreSortedByCharacterCode) {
    DataTree tree;
    std::vector<std::string> files = {"f/stone_walk_R_2", "f/stone_walk_L_1", "f/Stone_trip",
                                      "f/stone_walk_R_1", "f/grass_trip",     "f/stone_run_L_1"};
    for (const std::string& f : files) tree.wav(f + ".wav");
    tree.playlist("level", "(playlist" + sounds(files) + ")");
    SoundCatalog catalog(tree.root(), tree.meta());
    catalog.load_playlist("level");
    // The order is by character code, not the declaration order of `files`.
    EXPECT_THAT(catalog.names_with_prefix("stone_walk_"),
                ElementsAre("stone_walk_L_1", "stone_walk_R_1", "stone_walk_R_2"));
    EXPECT_THAT(catalog.names_with_prefix(""),
                ElementsAre("Stone_trip", "grass_trip", "stone_run_L_1", "stone_walk_L_1",
                            "stone_walk_R_1", "stone_walk_R_2"));
    EXPECT_THAT(catalog.names_with_prefix("mud"), IsEmpty());
    // The substring can match anywhere in a name, and the results keep the same sorted order.
    EXPECT_THAT(catalog.names_containing("trip"), ElementsAre("Stone_trip", "grass_trip"));
}

TEST(SoundCatalog, SoundListsSplitAtEveryAmpersand) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"&&", {}},
        {"wind", {"wind"}},
        {"wind&&rain", {"wind", "rain"}},
        {"&wind&wind&rain&", {"wind", "wind", "rain"}},
        {"a b&c", {"a b", "c"}},
    };
    for (const auto& [list, names] : cases) EXPECT_EQ(split_sound_list(list), names) << list;
}

// --- The bank, on a real engine rendering into memory
// ---------------------------------------------

class SoundBankTest : public ::testing::Test {
  protected:
    // Peak sample of the next `frames` rendered frames.
    float loudness(int frames = 2048) {
        // Samples are signed, so the peak is taken on absolute values. 0 means the mix was silent.
        float peak = 0.0f;
        for (float s : engine_->render(frames)) peak = std::max(peak, std::fabs(s));
        return peak;
    }

    // A loopback engine reached through `->`, whose `render` hands back mixed samples instead of
    // playing them.
    test::LoopbackEngine engine_;
    // Declared after the engine, so it is destroyed before the engine is.
    DataTree tree_;
};

TEST_F(SoundBankTest, HandsOutOneSharedSoundPerNameDecodedOnFirstUse) {
    tree_.wav("lvl/drip.wav");
    tree_.wav("lvl/drop.wav");
    // Copies an AAC fixture that the tick declaration below points at through its default
    // extension.
    fs::copy_file(fs::path(MORAVEL_FIXTURES) / "audio" / "bank" / "tick.m4a",
                  tree_.root() / "lvl" / "tick.m4a");
    tree_.playlist("level", "(playlist (name lvl)" + sounds({"lvl/drip", "lvl/drop"}) +
                                " (sound (gain 0.5) (bundle (path lvl) (name tick))))");
    std::mt19937 random(7);
    SoundBank bank(*engine_, tree_.root(), std::nullopt, &random);
    EXPECT_EQ(bank.load_playlist("level"), 3u);
    EXPECT_EQ(engine_->cached_buffer_count(), 0u);  // loading a playlist decodes nothing
    EXPECT_EQ(bank.text(), "<SoundBank 'lvl' 3 sounds>");

    Sound* tick = bank.sound("tick");
    ASSERT_NE(tick, nullptr);
    // The second lookup returns the same pointer. Decoding happens on first use and not again.
    EXPECT_EQ(bank.sound("tick"), tick);
    EXPECT_DOUBLE_EQ(tick->gain(), 0.5);
    EXPECT_NEAR(tick->duration(), 0.2, 0.03);  // AAC decoded from the default .m4a
    Sound* drop = bank.sound("drop");
    // "dro" matches only "drop", so the random choice has one candidate. Likewise "ick" matches
    // only tick, and the list "&drop&" holds only drop.
    EXPECT_EQ(bank.any_sound_with_prefix("dro"), drop);
    EXPECT_EQ(bank.from_sound_list("&drop&"), drop);
    EXPECT_EQ(bank.any_sound_containing("ick"), tick);
    // Live sounds are the shared ones made so far, in the order of first use. "drip" was never
    // asked for, so it is absent and only two buffers are decoded.
    EXPECT_THAT(bank.live_sounds(), ElementsAre(tick, drop));
    EXPECT_EQ(engine_->cached_buffer_count(), 2u);

    // Settings belong to the name: every holder of "tick" sees the same gain.
    bank.sound("tick")->set_gain(0.25);
    EXPECT_DOUBLE_EQ(tick->gain(), 0.25);

    // Each `new_sound` makes a separate sound that the caller owns. It shares the decoded buffer
    // but takes its settings from the declaration: gain 0.5, not the 0.25 set on the shared tick.
    std::unique_ptr<Sound> own = bank.new_sound("tick");
    std::unique_ptr<Sound> other = bank.new_sound("tick");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own.get(), tick);
    EXPECT_NE(own.get(), other.get());
    EXPECT_EQ(own->buffer(), tick->buffer());
    EXPECT_DOUBLE_EQ(own->gain(), 0.5);
    // Unshared sounds are not counted among the bank's live sounds.
    EXPECT_EQ(bank.live_sounds().size(), 2u);

    // A path such as "lvl/drip" is not a name, and both lookups give null for it.
    for (const char* absent : {"", "nothing", "lvl/drip"}) {
        EXPECT_EQ(bank.sound(absent), nullptr) << absent;
        EXPECT_EQ(bank.new_sound(absent), nullptr) << absent;
    }
}

TEST_F(SoundBankTest, RandomDrawsDependOnlyOnTheNamesAndTheSeed) {
    std::vector<std::string> forward = {"t/step_1", "t/step_2", "t/step_3", "t/step_4", "t/stomp"};
    // The same five declarations in reverse order, to show that the draws do not follow
    // declaration order.
    std::vector<std::string> backward(forward.rbegin(), forward.rend());
    for (const std::string& f : forward) tree_.wav(f + ".wav");
    tree_.playlist("forward", "(playlist" + sounds(forward) + ")");
    tree_.playlist("backward", "(playlist" + sounds(backward) + ")");

    auto draws = [&](const std::string& stem, unsigned seed) {
        std::mt19937 random(seed);
        SoundBank bank(*engine_, tree_.root(), std::nullopt, &random);
        bank.load_playlist(stem);
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) {
            // "step_" matches the four step takes. "st" also matches "stomp".
            names.push_back(bank.any_sound_with_prefix("step_")->name());
            names.push_back(bank.any_sound_containing("st")->name());
        }
        return names;
    };
    std::vector<std::string> first = draws("forward", 11);
    EXPECT_EQ(draws("backward", 11), first);  // declaration order does not matter
    EXPECT_EQ(draws("forward", 11), first);
    // Another seed gives another sequence, so the draws really depend on the generator.
    EXPECT_NE(draws("forward", 12), first);
    std::map<std::string, int> seen;
    // Only even indexes are prefix draws. Forty of them over four candidates cover every step take
    // with this seed.
    for (std::size_t i = 0; i < first.size(); i += 2) ++seen[first[i]];
    EXPECT_EQ(seen.size(), 4u);  // every step take comes up; "stomp" never does
    EXPECT_EQ(seen.count("stomp"), 0u);
}

TEST_F(SoundBankTest, RandomLookupsThatMatchNothingGiveNothing) {
    tree_.wav("t/wind.wav");
    tree_.playlist("level", "(playlist" + sounds({"t/wind"}) + ")");
    // No generator is passed, so the bank draws from one of its own.
    SoundBank bank(*engine_, tree_.root());  // a generator of its own
    bank.load_playlist("level");
    EXPECT_EQ(bank.any_sound_with_prefix("rain"), nullptr);
    EXPECT_EQ(bank.any_sound_containing("rain"), nullptr);
    EXPECT_EQ(bank.from_sound_list(""), nullptr);
    EXPECT_EQ(bank.from_sound_list("&&"), nullptr);
    EXPECT_EQ(bank.from_sound_list("rain"), nullptr);  // a listed name that is not declared
    // An empty prefix matches every name, here the only one.
    EXPECT_EQ(bank.any_sound_with_prefix("")->name(), "wind");
}

TEST_F(SoundBankTest, ANameThePlaylistLacksIsNotedOncePerName) {
    tree_.wav("t/wind.wav");
    tree_.playlist("level", "(playlist (name lvl)" + sounds({"t/wind"}) + ")");
    std::vector<std::string> notes;
    // Every note the engine makes is captured. The lambda holds a reference to `notes`, so it is
    // cleared before the test returns.
    engine_->note_observer = [&](const std::string& text) { notes.push_back(text); };
    SoundBank bank(*engine_, tree_.root());
    bank.load_playlist("level");
    EXPECT_EQ(bank.sound("rain"), nullptr);
    EXPECT_EQ(bank.new_sound("rain"), nullptr);
    EXPECT_EQ(bank.from_sound_list("hail"), nullptr);
    EXPECT_EQ(bank.sound(""), nullptr);
    EXPECT_NE(bank.sound("wind"), nullptr);
    // "rain" is missed twice but noted once. The empty name is not noted at all. Each note names
    // the bank's playlist, "lvl".
    EXPECT_EQ(notes, (std::vector<std::string>{"no sound named 'rain' in the playlist 'lvl'",
                                               "no sound named 'hail' in the playlist 'lvl'"}));
    engine_->note_observer = nullptr;
}

TEST_F(SoundBankTest, SoundListDrawsFollowHowOftenANameIsListed) {
    tree_.wav("t/owl.wav");
    tree_.wav("t/crow.wav");
    tree_.playlist("level", "(playlist" + sounds({"t/owl", "t/crow"}) + ")");
    std::mt19937 random(3);
    SoundBank bank(*engine_, tree_.root(), std::nullopt, &random);
    bank.load_playlist("level");
    const int draws = 3000;
    int owls = 0;
    // "owl&&crow&owl" splits into owl, crow, owl, with the empty piece dropped. So owl should come
    // up with a chance of 2/3.
    for (int i = 0; i < draws; ++i) owls += bank.from_sound_list("owl&&crow&owl")->name() == "owl";
    // With 3000 draws the chance of landing outside ±0.04 of 2/3 is negligible, so a fixed seed is
    // not needed for this bound.
    EXPECT_NEAR(owls / double(draws), 2.0 / 3.0, 0.04);
}

TEST_F(SoundBankTest, StopAllGivesEverySourceBackAndSilencesTheMix) {
    std::vector<std::string> files = {"a/hum", "a/buzz", "a/whine", "a/idle"};
    // 44100 frames make one-second tones, long enough to still be sounding when the mix is
    // measured.
    for (const std::string& f : files) tree_.wav(f + ".wav", 44100);
    tree_.playlist("level", "(playlist" + sounds(files, "(spatialized yes)") + ")");
    SoundBank bank(*engine_, tree_.root());
    bank.load_playlist("level");
    EXPECT_EQ(bank.preload_all(), 4u);

    for (const char* name : {"hum", "buzz", "whine"}) {
        bank.sound(name)->set_looping(true);
        bank.sound(name)->set_planar(100.0, 50.0);
        bank.sound(name)->play();
    }
    bank.sound("buzz")->pause();
    std::unique_ptr<Sound> loose = bank.new_sound("hum");
    loose->play();
    EXPECT_GT(loudness(), 0.01f);
    // Sources in use are hum, whine, the paused buzz (a paused sound keeps its source) and the
    // loose copy of hum: 4.
    EXPECT_EQ(engine_->source_count() - engine_->free_source_count(), 4u);

    bank.stop_all();
    // After `stop_all`, every shared sound, the paused one included, has no source and is neither
    // playing nor paused.
    for (Sound* sound : bank.live_sounds()) {
        EXPECT_FALSE(sound->playing()) << sound->name();
        EXPECT_FALSE(sound->paused()) << sound->name();
        EXPECT_EQ(sound->source(), std::nullopt) << sound->name();
    }
    EXPECT_TRUE(loose->playing());  // an unshared sound is its holder's to stop
    loose.reset();
    // Destroying the loose copy returns the last source to the pool.
    EXPECT_EQ(engine_->free_source_count(), engine_->source_count());
    loudness(4096);  // let the mixer fade out what was stopped
    EXPECT_LT(loudness(), 1e-6f);

    bank.sound("whine")->play();  // a stopped sound plays again on a pooled source
    EXPECT_TRUE(bank.sound("whine")->playing());
    // Replaying reuses a pooled source, so the pool does not grow past the four made before.
    EXPECT_EQ(engine_->source_count(), 4u);
}

TEST_F(SoundBankTest, PreloadMakesOnlyFlaggedSoundsInDeclarationOrder) {
    for (const char* f : {"p/b.wav", "p/a.wav", "p/c.wav"}) tree_.wav(f);
    tree_.playlist("level", "(playlist" + sounds({"p/b"}, "(preload yes)") + sounds({"p/a"}) +
                                sounds({"p/c"}, "(preload 1)") + ")");
    SoundBank bank(*engine_, tree_.root());
    bank.load_playlist("level");
    // `preload` makes only the flagged sounds, b then c, in declaration order.
    EXPECT_EQ(bank.preload(), 2u);
    ASSERT_EQ(bank.live_sounds().size(), 2u);
    EXPECT_EQ(bank.live_sounds()[0]->name(), "b");
    EXPECT_EQ(bank.live_sounds()[1]->name(), "c");
    // `preload_all` then adds only what is still missing, so a comes third.
    EXPECT_EQ(bank.preload_all(), 3u);
    EXPECT_EQ(bank.live_sounds()[2]->name(), "a");
}

TEST_F(SoundBankTest, BanksOfOneLevelShareDecodedBuffersThroughTheEngine) {
    tree_.wav("s/door.wav");
    tree_.playlist("level", "(playlist" + sounds({"s/door"}) + ")");
    // The buffer id seen by the first bank. The second bank must get the same one back.
    std::uint32_t buffer = 0;
    {
        SoundBank first(*engine_, tree_.root());
        first.load_playlist("level");
        first.sound("door")->play();
        buffer = first.sound("door")->buffer();
    }  // a bank dropped with a playing sound gives its source back
    // Destroying the bank while door was playing freed its source.
    EXPECT_EQ(engine_->free_source_count(), engine_->source_count());
    SoundBank second(*engine_, tree_.root());
    second.load_playlist("level");
    // The second bank gets the engine's cached buffer for the same file instead of decoding it
    // again, so the cache still holds one buffer.
    EXPECT_EQ(second.sound("door")->buffer(), buffer);
    EXPECT_EQ(engine_->cached_buffer_count(), 1u);
}

TEST_F(SoundBankTest, UndecodableFileFailsTheLookupAndIsTriedAgain) {
    tree_.wav("s/good.wav");
    // Begins like a WAV but is not one. The file exists, so the playlist still counts it.
    write_bytes(tree_.root() / "s" / "broken.wav", "RIFF, but not really audio");
    tree_.playlist("level", "(playlist" + sounds({"s/broken", "s/good"}) + ")");
    SoundBank bank(*engine_, tree_.root());
    EXPECT_EQ(bank.load_playlist("level"), 2u);
    EXPECT_ANY_THROW(bank.sound("broken"));
    // The random lookup has a single candidate, "broken", so it meets the same decode failure.
    EXPECT_ANY_THROW(bank.any_sound_with_prefix("broke"));
    // A failed decode leaves nothing behind among the live sounds.
    EXPECT_THAT(bank.live_sounds(), IsEmpty());

    // The file is rewritten as a valid tone. The earlier failure was not remembered, so the next
    // lookup decodes the file again and succeeds.
    tree_.wav("s/broken.wav");
    Sound* mended = bank.sound("broken");
    ASSERT_NE(mended, nullptr);
    EXPECT_THAT(bank.live_sounds(), ElementsAre(mended));
}

}  // namespace
}  // namespace moravel
