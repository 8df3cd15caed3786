// The audio engine against OpenAL Soft itself: a loopback device with our HRTF data set for what
// is configured and heard, the null driver where the default device is needed, and real
// audio.json files in a fresh folder per test.
#include "audio/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "audio/audio_test_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "util/host.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::RATE;
using test::TempDir;

using test::read_text;
using test::write_text;

// --- audio.json --------------------------------------------------------------------------------

struct StoredVolume {
    const char* what;
    const char* content;  // null: no file at all
    double volume;
};

// Google Test finds this overload by argument-dependent lookup and uses it to print each
// parameter, so a failure shows the case's label and not the struct's raw bytes.
void PrintTo(const StoredVolume& c, std::ostream* out) {
    *out << c.what;
}

class LoadMasterVolume : public ::testing::TestWithParam<StoredVolume> {};

// Each case gets a fresh folder whose config subfolder does not exist yet, so the no-file case can
// check that reading creates the folder.
TEST_P(LoadMasterVolume, ReadsClampsOrFallsBack) {
    const StoredVolume& c = GetParam();
    TempDir dir;
    const fs::path file = dir.path() / "config" / "audio.json";
    if (c.content != nullptr) {
        // The folder is made only when a file is written, so in the null case its existence
        // afterwards can only come from load_master_volume.
        fs::create_directories(file.parent_path());
        write_text(file, c.content);
    }
    EXPECT_DOUBLE_EQ(load_master_volume(file), c.volume) << c.what;
    // Reading never writes: a missing file stays missing, a present one unchanged.
    if (c.content == nullptr) {
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::is_directory(file.parent_path())) << "the config folder is created";
    } else {
        EXPECT_EQ(read_text(file), c.content);
    }
}

// From these cases: with no usable value the result is 1.4, and stored values are clamped to the
// range 0.25 to 8.0 (20 gives 8.0, 0.01 gives 0.25). A string that parses as a number counts. Any
// other string, null, a boolean, a missing key, a root that is not an object, broken JSON or an
// empty file all give 1.4.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadMasterVolume,
    ::testing::Values(StoredVolume{"no file", nullptr, 1.4},
                      StoredVolume{"a stored number", R"({"master_volume": 2.0})", 2.0},
                      StoredVolume{"above the range", R"({"master_volume": 20})", 8.0},
                      StoredVolume{"below the range", R"({"master_volume": 0.01})", 0.25},
                      StoredVolume{"text that reads as a number", R"({"master_volume": "2.5"})",
                                   2.5},
                      StoredVolume{"text that does not", R"({"master_volume": "loud"})", 1.4},
                      StoredVolume{"null", R"({"master_volume": null})", 1.4},
                      StoredVolume{"a truth value", R"({"master_volume": true})", 1.4},
                      StoredVolume{"key missing", R"({"outdoorReverb": "dry"})", 1.4},
                      StoredVolume{"a JSON list", R"([1, 2, 3])", 1.4},
                      StoredVolume{"not JSON", R"({"master_volume": 2.0)", 1.4},
                      StoredVolume{"empty file", "", 1.4}));

// The file the level writes when it finds none: commentary first, not sorted.
const char* const DEFAULT_FILE = R"({
  "_comment": "Reverb for the open-air levels: 8-12, 19, 20, 22, 23 and 25.",
  "_note": "Caf\u00e9 note: the game uses one reverb everywhere; set outdoorReverb to \"indoor\" for that.",
  "_choices": [
    "outdoor",
    "dry",
    "indoor"
  ],
  "outdoorReverb": "dry"
})";

TEST(SaveMasterVolume, KeepsEveryOtherKeyAndWritesThemSorted) {
    TempDir dir;
    const fs::path file = dir.path() / "audio.json";
    write_text(file, DEFAULT_FILE);
    // The stored number is rounded: 1.7624999 is saved and read back as 1.7625.
    save_master_volume(1.7624999, file);
    EXPECT_EQ(read_text(file), R"({
  "_choices": [
    "outdoor",
    "dry",
    "indoor"
  ],
  "_comment": "Reverb for the open-air levels: 8-12, 19, 20, 22, 23 and 25.",
  "_note": "Caf\u00e9 note: the game uses one reverb everywhere; set outdoorReverb to \"indoor\" for that.",
  "master_volume": 1.7625,
  "outdoorReverb": "dry"
})");
    EXPECT_DOUBLE_EQ(load_master_volume(file), 1.7625);
}

// No file, a JSON list, broken JSON and a bare number give the same result. Each leaves a file
// with master_volume as its only key.
TEST(SaveMasterVolume, StartsFromAnEmptyObjectWhenThereIsNoUsableFile) {
    for (const char* content : {static_cast<const char*>(nullptr), "[1, 2]", "{broken", "7"}) {
        // Each pass gets a fresh folder, so no pass sees the file an earlier one saved.
        TempDir dir;
        const fs::path file = dir.path() / "config" / "audio.json";
        if (content != nullptr) {
            fs::create_directories(file.parent_path());
            write_text(file, content);
        }
        save_master_volume(8.0, file);
        // 8.0 keeps its decimal point in the written text, and the object ends without a newline.
        EXPECT_EQ(read_text(file), "{\n  \"master_volume\": 8.0\n}")
            << (content ? content : "none");
    }
}

TEST(SaveMasterVolume, AFileThatCannotBeWrittenIsIgnored) {
    TempDir dir;
    const fs::path file = dir.path() / "audio.json";
    // A directory at the file's path makes opening it for writing fail.
    fs::create_directories(file);  // a folder where the file should be
    EXPECT_NO_THROW(save_master_volume(2.0, file));
    // Nothing was stored, and reading a directory gives the 1.4 fallback.
    EXPECT_DOUBLE_EQ(load_master_volume(file), 1.4);
}

struct AudioConfigTest : test::OneFileTest {
    AudioConfigTest() : OneFileTest("audio.json") {}
};

// With no file present, configured_outdoor_profile writes a default and returns "outdoor". That
// default differs from DEFAULT_FILE above only in naming "outdoor" as the choice. It has no
// trailing newline and no master_volume.
TEST_F(AudioConfigTest, MissingFileIsWrittenWithTheDefaultContent) {
    EXPECT_EQ(configured_outdoor_profile(file()), "outdoor");
    std::string text = read();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    // ordered_json keeps the keys in file order, so the commentary-first, unsorted order can be
    // checked; a plain nlohmann::json would sort them.
    auto json = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"_comment", "_note", "_choices", "outdoorReverb"}));
    EXPECT_EQ(json["_comment"], "Reverb for the open-air levels: 8-12, 19, 20, 22, 23 and 25.");
    EXPECT_EQ(json["outdoorReverb"], "outdoor");
    // The choices list is written one item per line, indented four spaces inside the object's two.
    EXPECT_NE(text.find("[\n    \"outdoor\",\n    \"dry\",\n    \"indoor\"\n  ]"),
              std::string::npos);
    EXPECT_FALSE(json.contains("master_volume"));
}

// Only the exact, case-sensitive strings "dry" and "indoor" pick those profiles. "Outdoor", a
// number, a missing key, a list or broken JSON all give "outdoor".
TEST_F(AudioConfigTest, ChoiceIsReadExactlyAndAnythingElseMeansOutdoor) {
    struct Case {
        const char* text;
        const char* profile;
    };
    const Case cases[] = {
        {R"({"outdoorReverb": "dry"})", "dry"},
        {R"({"outdoorReverb": "indoor", "master_volume": 2.0})", "indoor"},
        {R"({"outdoorReverb": "Outdoor"})", "outdoor"},
        {R"({"outdoorReverb": 3})", "outdoor"},
        {R"({"master_volume": 2.0})", "outdoor"},
        {R"(["dry"])", "outdoor"},
        {"{not json", "outdoor"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file before it is read.
        write(c.text);
        EXPECT_EQ(configured_outdoor_profile(file()), c.profile) << c.text;
        // An existing file is left byte-for-byte as it was, even when its content cannot be used.
        EXPECT_EQ(read(), c.text) << "the file is never rewritten when it exists";
    }
}

// The path runs through folders that do not exist; whatever becomes of the default file there, the
// profile is still "outdoor".
TEST_F(AudioConfigTest, UnwritableFolderStillGivesOutdoor) {
    EXPECT_EQ(configured_outdoor_profile(dir.path() / "no" / "such" / "audio.json"), "outdoor");
}

// Decibels are 20·log10 of the factor: 1.4 gives 2.9226, 8.0 gives 18.0618 and 0.25 gives
// -12.0412. Zero gives a floor of -120 rather than minus infinity.
TEST(MasterVolume, DecibelsOfTheLinearFactor) {
    EXPECT_NEAR(volume_to_db(1.4), 2.9226, 1e-4);
    EXPECT_NEAR(volume_to_db(8.0), 18.0618, 1e-4);
    EXPECT_NEAR(volume_to_db(0.25), -12.0412, 1e-4);
    EXPECT_DOUBLE_EQ(volume_to_db(0.0), -120.0);
}

// --- The engine --------------------------------------------------------------------------------

// A loopback engine with HRTF required and our data set, its audio.json in a fresh folder.
class AudioEngineTest : public ::testing::Test {
  protected:
    // An ASSERT in SetUp ends the test before its body runs, so a missing data set fails with this
    // message rather than with a confusing OpenAL error later.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::built_hrtf_dir() / "moravel_ircam_1050.mhr"))
            << "the HRTF data set must be built first (target hrtf_data)";
        // The engine is only constructed here; each test chooses how to open it.
        engine = std::make_unique<AudioEngine>(options());
    }

    // A fresh set of options on each call, so a test can change one field on its copy without
    // touching the fixture.
    AudioEngineOptions options() const {
        AudioEngineOptions o;
        o.hrtf_dir = test::built_hrtf_dir();
        o.audio_config = config();
        return o;
    }

    // The config subfolder is not created by the fixture.
    fs::path config() const { return dir.path() / "config" / "audio.json"; }

    // A sound file in the test folder.
    SoundSpec spec(const std::string& name, const std::vector<std::int16_t>& samples,
                   bool spatialized, int channels = 1) const {
        // A file already written under this name is reused, so a later call with the same name
        // ignores its samples argument.
        const fs::path file = dir.path() / (name + ".wav");
        if (!fs::exists(file)) test::write_wav(file, samples, channels);
        SoundSpec s;
        s.name = name;
        s.path = file.string();
        s.spatialized = spatialized;
        return s;
    }

    std::array<ALfloat, 3> source_position(const Sound& sound) {
        // alGetSource3f is looked up through the engine's OpenAL and cast to its function-pointer
        // type.
        auto get3f =
            reinterpret_cast<LPALGETSOURCE3F>(engine->al().alGetProcAddress("alGetSource3f"));
        std::array<ALfloat, 3> at{};
        // The sound must hold a source (it has played and not been stopped), or dereferencing the
        // empty optional is undefined.
        get3f(*sound.source(), AL_POSITION, &at[0], &at[1], &at[2]);
        return at;
    }

    ALfloat source_float(const Sound& sound, ALenum param) {
        ALfloat value = 0;
        engine->al().alGetSourcef(*sound.source(), param, &value);
        return value;
    }

    ALint source_int(const Sound& sound, ALenum param) {
        ALint value = 0;
        engine->al().alGetSourcei(*sound.source(), param, &value);
        return value;
    }

    // Members are destroyed in reverse order, so engine goes before dir and the folder outlives
    // everything the engine still holds in it.
    TempDir dir;
    std::unique_ptr<AudioEngine> engine;
};

// Construction reads the volume and writes the OpenAL Soft configuration, but opens no device.
TEST_F(AudioEngineTest, ConstructionReadsTheVolumeAndWritesOpenALSoftConfiguration) {
    EXPECT_DOUBLE_EQ(engine->master_volume(), 1.4);
    EXPECT_FALSE(engine->is_open());
    EXPECT_EQ(engine->hrtf_status(), "not opened");
    // The configuration file is found through the ALSOFT_CONF environment variable, which must be
    // set once an engine exists.
    const char* conf = std::getenv("ALSOFT_CONF");
    ASSERT_NE(conf, nullptr);
    const std::string text = read_text(conf);
    // hrtf-paths lists the built data set folder, then the player's folder. Both are absolute,
    // with platform separators and a trailing comma, followed by a CRLF line end on Windows and LF
    // elsewhere.
    EXPECT_NE(
        text.find("hrtf-paths = " + fs::absolute(test::built_hrtf_dir()).make_preferred().string() +
                  "," + fs::absolute(player_hrtf_dir()).make_preferred().string() + "," +
                  (WINDOWS ? "\r\n" : "\n")),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("period_size = 512"), std::string::npos) << text;
}

// The engine reads the volume from audio.json and writes nothing until the volume changes (the
// levels write the default file, tests/game/game_audio_test.cpp); it tells its note observer of a
// file it cannot use.
TEST_F(AudioEngineTest, TheEngineOnlyReadsAudioFileUntilTheVolumeChanges) {
    // SetUp already built an engine, and it left no file behind.
    EXPECT_FALSE(fs::exists(config())) << "nothing written by making an engine";

    write_text(config(), R"({"outdoorReverb": "dry", "master_volume": 2.0})");
    // The old engine is destroyed before the new one is made, so only one exists at a time.
    engine.reset();
    engine = std::make_unique<AudioEngine>(options());
    EXPECT_DOUBLE_EQ(engine->master_volume(), 2.0);

    std::vector<std::string> notes;
    write_text(config(), "{broken");
    AudioEngineOptions broken = options();
    // Notes are collected so the test can check that the broken file is reported by name.
    broken.note_observer = [&](const std::string& text) { notes.push_back(text); };
    engine.reset();
    engine = std::make_unique<AudioEngine>(std::move(broken));
    // A file that is not JSON falls back to the default volume.
    EXPECT_DOUBLE_EQ(engine->master_volume(), DEFAULT_MASTER_VOLUME);
    EXPECT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("audio.json"), std::string::npos) << notes[0];
    EXPECT_EQ(read_text(config()), "{broken") << "the player's broken file stays";
}

TEST_F(AudioEngineTest, OpensLoopbackWithOurHrtfAndTheIndoorReverb) {
    // open(true, true), as used throughout these tests, gives a loopback device with HRTF
    // required.
    engine->open(true, true);
    EXPECT_TRUE(engine->is_open());
    EXPECT_TRUE(engine->loopback());
    EXPECT_EQ(engine->hrtf_status(), "enabled");
    EXPECT_NE(std::find(engine->available_hrtfs().begin(), engine->available_hrtfs().end(),
                        "moravel_ircam_1050"),
              engine->available_hrtfs().end());
    EXPECT_FALSE(engine->device_name().empty());
    // Remixing where the library can (OpenAL Soft 1.24, shipped on Windows), else plain direct
    // channels (the system's 1.19 on Linux).
    const ALint direct_mode = engine->direct_channels_mode();
    // Either mode is accepted because it depends on the OpenAL Soft the test runs against.
    EXPECT_TRUE(direct_mode == AL_TRUE || direct_mode == AL_REMIX_UNMATCHED_SOFT) << direct_mode;
    EXPECT_TRUE(engine->want_reverb());
    EXPECT_TRUE(engine->reverb_slot().has_value());
    // Opening sets the indoor profile by itself; the outdoorReverb choice in audio.json is not
    // applied here.
    EXPECT_EQ(engine->reverb_profile(), "indoor");
    // A second open on an open engine throws instead of opening another device.
    EXPECT_THROW(engine->open(true, true), OpenALError) << "opening twice would leak a device";
}

TEST_F(AudioEngineTest, TheDataSetNameMustMatchExactly) {
    AudioEngineOptions o = options();
    // This differs from the data set's file name only in case.
    o.hrtf_name = "Moravel_IRCAM_1050";
    engine = std::make_unique<AudioEngine>(o);
    // With HRTF required, the data set name must match with case, so opening fails.
    EXPECT_THROW(engine->open(true, true), OpenALError);
    // A new engine is made because the failed open leaves this test with nothing else to reuse.
    engine = std::make_unique<AudioEngine>(o);
    engine->open(false, true);  // not required: OpenAL Soft chooses
    EXPECT_TRUE(engine->is_open());
}

TEST_F(AudioEngineTest, OpensTheDefaultDeviceThroughTheNullDriver) {
    // With no arguments, open takes the default device, served by the null driver in these tests.
    engine->open();
    EXPECT_FALSE(engine->loopback());
    // OpenAL Soft 1.24 names its devices "OpenAL Soft on ..." on Windows.
    EXPECT_TRUE(engine->device_name().ends_with("No Output")) << engine->device_name();
    // try/catch rather than EXPECT_THROW, so the message text can also be checked.
    try {
        engine->render(64);
        FAIL() << "render needs a loopback device";
    } catch (const OpenALError& error) {
        EXPECT_STREQ(error.what(), "render() needs open(loopback=True)");
    }
    // close on a non-loopback device must leave the engine closed.
    engine->close();
    EXPECT_FALSE(engine->is_open());
}

TEST_F(AudioEngineTest, ScopedUseOpensAndCloses) {
    {
        // OpenAudioEngine opens the engine on construction and closes it when the scope ends.
        OpenAudioEngine scope(*engine);
        EXPECT_TRUE(engine->is_open());
    }
    EXPECT_FALSE(engine->is_open());
}

TEST_F(AudioEngineTest, ProfilesWriteTheTableOntoTheEffect) {
    engine->open(true, true);
    // efx looks up an EFX function by name and returns it cast to the given pointer type.
    auto get = engine->al().efx<LPALGETEFFECTF>("alGetEffectf");
    auto geti = engine->al().efx<LPALGETEFFECTI>("alGetEffecti");
    auto value = [&](ALenum param) {
        // The -1 start value shows up if the read leaves v unwritten.
        ALfloat v = -1;
        get(*engine->reverb_effect(), param, &v);
        return v;
    };
    ASSERT_TRUE(engine->set_reverb_profile("outdoor"));
    EXPECT_EQ(engine->reverb_profile(), "outdoor");
    EXPECT_FLOAT_EQ(value(AL_REVERB_REFLECTIONS_DELAY), 0.179f);
    EXPECT_FLOAT_EQ(value(AL_REVERB_DENSITY), 0.2187f);
    // The whole indoor table is checked after switching back from outdoor, so every field must be
    // rewritten, not only the ones outdoor changed.
    ASSERT_TRUE(engine->set_reverb_profile("indoor"));
    // The indoor values, exactly, after another profile was in force.
    const std::vector<std::pair<ALenum, float>> indoor = {{AL_REVERB_DECAY_TIME, 2.2f},
                                                          {AL_REVERB_GAIN, 0.32f},
                                                          {AL_REVERB_GAINHF, 0.95f},
                                                          {AL_REVERB_DIFFUSION, 1.0f},
                                                          {AL_REVERB_DENSITY, 1.0f},
                                                          {AL_REVERB_DECAY_HFRATIO, 1.0f},
                                                          {AL_REVERB_REFLECTIONS_GAIN, 0.05f},
                                                          {AL_REVERB_REFLECTIONS_DELAY, 0.007f},
                                                          {AL_REVERB_LATE_REVERB_GAIN, 1.26f},
                                                          {AL_REVERB_LATE_REVERB_DELAY, 0.011f},
                                                          {AL_REVERB_AIR_ABSORPTION_GAINHF, 0.994f},
                                                          {AL_REVERB_ROOM_ROLLOFF_FACTOR, 0.0f}};
    // The parameter enum is printed on failure to show which field differs.
    for (auto [param, expected] : indoor) EXPECT_FLOAT_EQ(value(param), expected) << param;
    ALint limit = -1;
    // Decay HF limit is an integer flag, so it is read with alGetEffecti: on for indoor, off for
    // dry.
    geti(*engine->reverb_effect(), AL_REVERB_DECAY_HFLIMIT, &limit);
    EXPECT_EQ(limit, AL_TRUE);
    ASSERT_TRUE(engine->set_reverb_profile("dry"));
    geti(*engine->reverb_effect(), AL_REVERB_DECAY_HFLIMIT, &limit);
    EXPECT_EQ(limit, AL_FALSE);

    // Names are matched with case; a refused name returns false and keeps the current profile.
    EXPECT_FALSE(engine->set_reverb_profile("Indoor"));
    EXPECT_FALSE(engine->set_reverb_profile("cave"));
    EXPECT_EQ(engine->reverb_profile(), "dry");
}

TEST_F(AudioEngineTest, WithoutReverbProfilesAreRefusedAndSendsPlayDry) {
    AudioEngineOptions o = options();
    o.want_reverb = false;
    engine = std::make_unique<AudioEngine>(o);
    engine->open(true, true);
    // With want_reverb false, opening makes no auxiliary slot.
    EXPECT_FALSE(engine->reverb_slot().has_value());
    // With no slot, every profile is refused.
    EXPECT_FALSE(engine->set_reverb_profile("outdoor"));
    auto sound = engine->load(spec("beep", test::noise(4410, 0.1), true));
    // The sound asks for a reverb send that has no slot to go to; it must still play dry without
    // an OpenAL error.
    sound->set_send_to_reverb(true);
    EXPECT_NO_THROW(sound->play());
    EXPECT_NO_THROW(engine->al().check("after a dry send"));
    EXPECT_TRUE(sound->playing());
}

TEST_F(AudioEngineTest, VolumeStepsInDecibelsAreClampedAndPersisted) {
    engine->open(true, true);
    std::vector<double> up;
    // Each +2 dB step multiplies by 10^(2/20) ≈ 1.2589: 1.4 × 1.2589 = 1.7625 after one step, and
    // 1.4 × 10^(14/20) = 7.0166 after seven. The eighth step would reach 8.83, so it is clamped to
    // 8.0.
    for (int i = 0; i < 8; ++i) up.push_back(engine->adjust_master_volume(2.0));
    EXPECT_NEAR(up[0], 1.7625, 1e-4);
    EXPECT_NEAR(up[6], 7.0166, 1e-4);
    EXPECT_DOUBLE_EQ(up[7], 8.0);
    EXPECT_NEAR(engine->master_volume_db(), 18.0618, 1e-4);
    EXPECT_DOUBLE_EQ(engine->adjust_master_volume(2.0), 8.0)
        << "raising at the top changes nothing";
    // Each adjustment is saved to audio.json as it happens.
    EXPECT_DOUBLE_EQ(load_master_volume(config()), 8.0);

    engine->set_master_volume(1.4);
    // From 1.4, seven -2 dB steps give 0.279 and the eighth would give 0.222, so it is clamped to
    // 0.25.
    for (int i = 0; i < 8; ++i) engine->adjust_master_volume(-2.0);
    EXPECT_DOUBLE_EQ(engine->master_volume(), 0.25);
    EXPECT_DOUBLE_EQ(load_master_volume(config()), 0.25);

    // Passing false as the second argument applies and returns the value but does not save it.
    EXPECT_DOUBLE_EQ(engine->set_master_volume(3.0, false), 3.0);
    EXPECT_DOUBLE_EQ(load_master_volume(config()), 0.25) << "not saved when told not to";

    // A new run reads what the last one saved.
    engine->set_master_volume(2.5);
    // Destroying the engine and building a new one from the same options shows that 2.5 was saved.
    engine.reset();
    engine = std::make_unique<AudioEngine>(options());
    EXPECT_DOUBLE_EQ(engine->master_volume(), 2.5);
}

TEST_F(AudioEngineTest, VolumeSetBeforeOpeningIsStoredAndAppliedAtOpen) {
    // 0.1 is clamped to 0.25, which is both returned and saved even though no device is open.
    EXPECT_DOUBLE_EQ(engine->set_master_volume(0.1), 0.25);
    EXPECT_DOUBLE_EQ(load_master_volume(config()), 0.25);
    engine->open(true, true);
    auto listener_gain =
        reinterpret_cast<LPALGETLISTENERF>(engine->al().alGetProcAddress("alGetListenerf"));
    ALfloat gain = 0;
    listener_gain(AL_GAIN, &gain);
    // The master volume is carried by the listener's AL_GAIN and is applied when the device opens.
    EXPECT_FLOAT_EQ(gain, 0.25f);
    engine->set_master_volume(4.0);
    listener_gain(AL_GAIN, &gain);
    // Once the device is open, setting the volume reaches the listener at once, including gains
    // above 1.
    EXPECT_FLOAT_EQ(gain, 4.0f);
}

TEST_F(AudioEngineTest, MasterVolumeScalesWhatIsHeard) {
    engine->open(true, true);
    auto sound = engine->load(spec("hum", test::noise(RATE, 0.02), false));
    sound->set_looping(true);
    auto level_at = [&](double volume) {
        // false keeps these trial volumes out of audio.json.
        engine->set_master_volume(volume, false);
        sound->play();
        // This first block is thrown away so gain changes have settled before the level is
        // measured.
        engine->render(4096);  // let gain changes settle
        const auto out = engine->render(8192);
        sound->stop();
        return test::rms(test::channel(out, 0));
    };
    const double quiet = level_at(0.5);
    const double loud = level_at(2.0);
    ASSERT_GT(quiet, 0.0);
    // 2.0 / 0.5 is a factor of 4 in amplitude, and 20·log10(4) = 12.04 dB, within 0.5 dB.
    EXPECT_NEAR(20.0 * std::log10(loud / quiet), 12.04, 0.5);
}

TEST_F(AudioEngineTest, LoadingDecodesOncePerFileAndMode) {
    engine->open(true, true);
    // 2 × 4410 interleaved samples are 4410 stereo frames, the 0.1 s checked below.
    std::vector<std::int16_t> stereo = test::noise(2 * 4410, 0.1);
    const SoundSpec flat = spec("wind", stereo, false, 2);
    SoundSpec placed = flat;
    placed.spatialized = true;

    // Two loads of one spec give two Sound objects but share one decoded buffer.
    auto a = engine->load(flat);
    auto b = engine->load(flat);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->buffer(), b->buffer());
    EXPECT_EQ(engine->cached_buffer_count(), 1u);
    // The cache is keyed by file and mode, so the spatialized load decodes again into a second
    // buffer.
    auto c = engine->load(placed);
    EXPECT_NE(c->buffer(), a->buffer());
    EXPECT_EQ(engine->cached_buffer_count(), 2u);
    EXPECT_NEAR(a->duration(), 0.1, 1e-9);

    ALint channels = 0;
    engine->al().alGetBufferi(a->buffer(), AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 2);
    engine->al().alGetBufferi(c->buffer(), AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 1) << "positioned sounds are mixed down to one channel";

    // Each sound plays on a source of its own.
    a->play();
    b->play();
    EXPECT_NE(*a->source(), *b->source());
    // text shows the name, the duration to two decimals, and "flat" or "3D".
    EXPECT_EQ(a->text(), "<Sound 'wind' 0.10s flat>");
    EXPECT_EQ(c->text(), "<Sound 'wind' 0.10s 3D>");
}

TEST_F(AudioEngineTest, AFileThatCannotBeDecodedCachesNothing) {
    engine->open(true, true);
    SoundSpec missing;
    missing.name = "ghost";
    missing.path = (dir.path() / "ghost.m4a").string();
    // The file does not exist, so load throws and caches nothing.
    EXPECT_ANY_THROW(engine->load(missing));
    EXPECT_EQ(engine->cached_buffer_count(), 0u);
}

TEST_F(AudioEngineTest, SourcesAreBorrowedWhilePlayingAndRecycled) {
    engine->open(true, true);
    const SoundSpec s = spec("tick", test::noise(441, 0.1), true);
    auto one = engine->load(s);
    auto two = engine->load(s);

    one->stop();  // never played: nothing happens
    one->pause();
    one->resume();
    EXPECT_FALSE(one->source().has_value());
    EXPECT_FALSE(one->playing());
    EXPECT_DOUBLE_EQ(one->offset(), 0.0);
    // No source exists before the first play.
    EXPECT_EQ(engine->source_count(), 0u);

    one->play();
    const ALuint first = *one->source();
    EXPECT_TRUE(one->playing());
    one->pause();
    // Pause keeps the source: the sound is paused, not playing, and still holds it.
    EXPECT_TRUE(one->paused());
    EXPECT_FALSE(one->playing());
    one->resume();
    EXPECT_TRUE(one->playing());
    one->stop();
    // Stop hands the source back to the engine's free pool.
    EXPECT_FALSE(one->source().has_value());
    EXPECT_FALSE(one->playing());
    EXPECT_EQ(engine->free_source_count(), 1u);

    two->play();
    EXPECT_EQ(*two->source(), first) << "the freed source is reused";
    // The recycled source now carries the new sound's buffer.
    EXPECT_EQ(source_int(*two, AL_BUFFER), static_cast<ALint>(two->buffer()));
    // Reuse means no second source was created.
    EXPECT_EQ(engine->source_count(), 1u);

    // A sound that ends by itself keeps its source until stopped; play starts it again.
    engine->render(4096);
    EXPECT_FALSE(two->playing());
    EXPECT_TRUE(two->source().has_value());
    // resume on a sound that ended restarts it from the start, as the near-zero offset shows.
    two->resume();
    EXPECT_TRUE(two->playing());
    EXPECT_NEAR(two->offset(), 0.0, 0.01);

    // Dropping a sound that holds a source gives the source back.
    two.reset();
    // Destroying a sound that holds a source returns the source to the pool.
    EXPECT_EQ(engine->free_source_count(), 1u);
}

TEST_F(AudioEngineTest, SettingsWrittenBeforePlayTakeEffectWhenItPlays) {
    engine->open(true, true);
    SoundSpec s = spec("bell", test::noise(4410, 0.1), true);
    // The spec's gain becomes the sound's own gain and is written to the source at play.
    s.gain = 0.7;
    auto sound = engine->load(s);
    EXPECT_DOUBLE_EQ(sound->gain(), 0.7);
    sound->set_looping(true);
    // With the listener at the origin at heading 0, level point (0, 100) lies 100 units to the
    // left. At 0.008 per level unit, it is placed at x = -0.8.
    sound->set_planar(0, 100);
    sound->play();
    EXPECT_FLOAT_EQ(source_float(*sound, AL_GAIN), 0.7f);
    EXPECT_EQ(source_int(*sound, AL_LOOPING), AL_TRUE);
    // Positions are sent relative to the listener, so the engine computes them itself and listener
    // moves reach a source only when the engine sends them.
    EXPECT_EQ(source_int(*sound, AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_EQ(source_int(*sound, AL_DIRECT_CHANNELS_SOFT), AL_FALSE);
    // A spatialized sound gets reference distance 0.5, rolloff 1 and max distance 1000, and no
    // direct channels.
    EXPECT_FLOAT_EQ(source_float(*sound, AL_REFERENCE_DISTANCE), 0.5f);
    EXPECT_FLOAT_EQ(source_float(*sound, AL_ROLLOFF_FACTOR), 1.0f);
    EXPECT_FLOAT_EQ(source_float(*sound, AL_MAX_DISTANCE), 1000.0f);
    auto at = source_position(*sound);
    EXPECT_NEAR(at[0], -0.8f, 1e-6);
    EXPECT_NEAR(at[2], 0.0f, 1e-6);

    // Writes while holding a source reach it at once.
    sound->set_gain(0.2);
    sound->set_looping(false);
    EXPECT_FLOAT_EQ(source_float(*sound, AL_GAIN), 0.2f);
    EXPECT_EQ(source_int(*sound, AL_LOOPING), AL_FALSE);

    // Flat: on the listener, no rolloff, straight to the output channels.
    sound->set_spatialized(false);
    at = source_position(*sound);
    EXPECT_EQ(at, (std::array<ALfloat, 3>{0, 0, 0}));
    EXPECT_FLOAT_EQ(source_float(*sound, AL_ROLLOFF_FACTOR), 0.0f);
    EXPECT_EQ(source_int(*sound, AL_DIRECT_CHANNELS_SOFT), engine->direct_channels_mode());
}

TEST_F(AudioEngineTest, ListenerMovesReachSoundsAtTheNextPositionUpdate) {
    engine->open(true, true);
    auto placed = engine->load(spec("drip", test::noise(4410, 0.1), true));
    // Same name, so this reuses the first "drip" file.
    auto idle = engine->load(spec("drip", test::noise(4410, 0.1), true));
    // At heading 0, (100, 0) lies straight ahead, which is -z in OpenAL's frame: z = -0.8.
    placed->set_planar(100, 0);
    placed->play();
    EXPECT_NEAR(source_position(*placed)[2], -0.8f, 1e-6);

    // Heading 90 turns the listener to face +y. Nothing is sent to sources yet.
    engine->set_listener(0, 0, 90);
    EXPECT_NEAR(source_position(*placed)[2], -0.8f, 1e-6) << "nothing is sent before the update";
    std::vector<Sound*> live = {placed.get(), idle.get()};
    // update_positions re-places the sounds in the list that hold a source; the idle one is
    // skipped and is not given a source.
    engine->update_positions(live);
    auto at = source_position(*placed);
    EXPECT_NEAR(at[0], 0.8f, 1e-6) << "turned to face +y, world +x is on the right";
    EXPECT_NEAR(at[2], 0.0f, 1e-6);
    EXPECT_FALSE(idle->source().has_value());

    // A position written between frames uses the last head at once.
    engine->set_listener(Point3{100, 0, 0}, 0);
    // A third argument of 1 puts the sound one level unit up, 0.008 above the head. A sound
    // holding a source is placed at once with the last listener position.
    placed->set_planar(100, 0, 1);
    at = source_position(*placed);
    EXPECT_NEAR(at[0], 0.0f, 1e-7);
    EXPECT_NEAR(at[1], 0.008f, 1e-7) << "one level unit above the head";
    placed->set_planar(100, 0);
    at = source_position(*placed);
    // A sound exactly on the head is placed at x = -0.0004, half a level unit (half of 0.008) to
    // the left.
    EXPECT_NEAR(at[0], -0.0004f, 1e-7) << "on the head: nudged to the left";
    EXPECT_NEAR(at[2], 0.0f, 1e-7);
}

TEST_F(AudioEngineTest, AnUnchangedPositionIsNotSentAgainButARecycledSourceIsPlacedAnew) {
    engine->open(true, true);
    auto left = engine->load(spec("drip", test::noise(4410, 0.1), true));
    auto right = engine->load(spec("drip", test::noise(4410, 0.1), true));
    left->set_planar(-100, 0);
    right->set_planar(100, 0);
    left->play();
    const auto heard_left = source_position(*left);
    std::vector<Sound*> live = {left.get()};
    // The position has not changed, so the update sends nothing and the source keeps its place.
    engine->update_positions(live);
    EXPECT_EQ(source_position(*left), heard_left);

    // The source goes back to the pool and to the other sound, which puts it on the right;
    // the first sound, playing again on it later, must move it back to the left.
    left->stop();
    right->play();
    const ALuint shared = *right->source();
    EXPECT_NE(source_position(*right), heard_left);
    right->stop();
    // Left's own position is unchanged, yet its recycled source was moved by right, so play must
    // send the position again.
    left->play();
    ASSERT_EQ(*left->source(), shared);
    EXPECT_EQ(source_position(*left), heard_left);
}

TEST_F(AudioEngineTest, CloseReleasesEverythingAndTheEngineReopens) {
    engine->open(true, true);
    auto sound = engine->load(spec("loop", test::noise(4410, 0.1), true));
    sound->set_looping(true);
    sound->play();
    // Close while a looping sound plays must still release its source, the cache and the slot.
    engine->close();
    EXPECT_EQ(engine->source_count(), 0u);
    EXPECT_EQ(engine->cached_buffer_count(), 0u);
    EXPECT_FALSE(engine->reverb_slot().has_value());
    sound.reset();  // its source went with the close; dropping it must not touch OpenAL
    engine->open(true, true);
    EXPECT_TRUE(engine->reverb_slot().has_value());
    // The cache was emptied by close, so the sound is decoded again; the wav file is reused.
    auto again = engine->load(spec("loop", test::noise(4410, 0.1), true));
    again->play();
    EXPECT_TRUE(again->playing());
}

}  // namespace
}  // namespace moravel
