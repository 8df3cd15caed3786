#include "audio/openal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "util/dynamic_library.h"
#include "util/host.h"
#include "util/paths.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const fs::path BUILT_HRTF = fs::path(MORAVEL_BUILD_DIR) / "hrtf" / "moravel_ircam_1050.mhr";
const fs::path SYSTEM_HRTF = "/usr/share/openal/hrtf/default-44100.mhr";

// OpenAL Soft reads its configuration once per process, so the HRTF folder it searches is set up
// before any test loads the library: a fresh folder holding a copy of the system's data set under
// a name of ours, and the game's data set when it has been built.
class OpenAlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        root = make_unique_folder(fs::temp_directory_path(), "moravel-openal-");
        hrtf = root / "hrtf folder ü";
        fs::create_directories(hrtf);
        if (fs::exists(SYSTEM_HRTF)) fs::copy_file(SYSTEM_HRTF, hrtf / "moravel_copy.mhr");
        if (fs::exists(BUILT_HRTF)) fs::copy_file(BUILT_HRTF, hrtf / BUILT_HRTF.filename());
        set_env("ALSOFT_CONF", write_alsoft_config(hrtf, root / "moravel" / "alsoft.ini").string());
        set_env("ALSOFT_DRIVERS", "null");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static inline fs::path root;
    static inline fs::path hrtf;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new OpenAlEnvironment);

std::vector<std::string> read_lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const OpenALError& error) {
        return error.what();
    }
    return "(no OpenALError)";
}

// A device with a current context, released in the right order.
struct Opened {
    Opened(OpenAL& al, ALCdevice* device, const std::vector<ALCint>& attributes)
        : al(al), device(device) {
        if (device == nullptr) return;
        context = al.alcCreateContext(device, attributes.empty() ? nullptr : attributes.data());
        if (context != nullptr) al.alcMakeContextCurrent(context);
    }
    ~Opened() {
        al.alcMakeContextCurrent(nullptr);
        if (context != nullptr) al.alcDestroyContext(context);
        if (device != nullptr) al.alcCloseDevice(device);
    }
    OpenAL& al;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};

std::vector<ALCint> loopback_attributes(bool hrtf, ALCint hrtf_id = -1) {
    std::vector<ALCint> attributes = {ALC_FORMAT_CHANNELS_SOFT,
                                      ALC_STEREO_SOFT,
                                      ALC_FORMAT_TYPE_SOFT,
                                      ALC_FLOAT_SOFT,
                                      ALC_FREQUENCY,
                                      44100,
                                      ALC_HRTF_SOFT,
                                      hrtf ? ALC_TRUE : ALC_FALSE};
    if (hrtf_id >= 0) attributes.insert(attributes.end(), {ALC_HRTF_ID_SOFT, hrtf_id});
    attributes.push_back(0);
    return attributes;
}

TEST(OpenAlLibrary, MissingFileIsReportedWithItsPath) {
    const fs::path missing = OpenAlEnvironment::root / "no such folder" / "soft_oal.dll";
    EXPECT_EQ(message_of([&] { OpenAL al(missing); }),
              "OpenAL Soft not found at " + missing.string());
}

TEST(OpenAlLibrary, FileThatIsNoLibraryIsReported) {
    const fs::path bogus = OpenAlEnvironment::root / "libopenal.so.1";
    std::ofstream(bogus) << "not a shared library";
    const std::string message = message_of([&] { OpenAL al(bogus); });
    EXPECT_EQ(message.rfind("could not load OpenAL Soft from " + bogus.string(), 0), 0u) << message;
}

TEST(OpenAlLibrary, LibraryWithoutTheEntryPointsIsRefused) {
    fs::path libm;
    if constexpr (WINDOWS) {
        // A real library of the system's own without OpenAL's entry points.
        libm = fs::path(get_env("SystemRoot").value_or("C:\\windows")) / "system32" / "msvcrt.dll";
    } else {
        for (const fs::path& folder : system_library_dirs()) {
            if (libm.empty() && fs::exists(folder / "libm.so.6")) libm = folder / "libm.so.6";
        }
    }
    if (!fs::exists(libm)) GTEST_SKIP() << "no C library in the system library folders";
    EXPECT_EQ(message_of([&] { OpenAL al(libm); }),
              "OpenAL Soft at " + libm.string() + " lacks the entry point alcOpenDevice");
}

TEST(OpenAlLibrary, DefaultPathIsThePlatformsLibrary) {
    OpenAL al;
    EXPECT_EQ(al.path, openal_dll());
    EXPECT_EQ(al.path.filename(), openal_library_name(HOST_PLATFORM));
}

TEST(OpenAlNullDevice, OpensTheDefaultDeviceAndChecksErrors) {
    OpenAL al;
    Opened opened(al, al.alcOpenDevice(nullptr), {});
    ASSERT_NE(opened.device, nullptr);
    ASSERT_NE(opened.context, nullptr);
    // The opened device's own name comes with ALC_ALL_DEVICES_SPECIFIER.
    // OpenAL Soft 1.24 names its devices "OpenAL Soft on ..." on Windows.
    EXPECT_TRUE(std::string(al.alcGetString(opened.device, ALC_ALL_DEVICES_SPECIFIER))
                    .ends_with("No Output"));
    EXPECT_TRUE(al.alcIsExtensionPresent(opened.device, "ALC_SOFT_HRTF"));
    EXPECT_NO_THROW(al.check("after context setup"));

    ALuint source = 0;
    al.alGenSources(1, &source);
    al.alSourcef(source, AL_GAIN, 0.5f);
    EXPECT_NO_THROW(al.check("alGenSources"));
    al.alSourcef(source, 0x7FFF, 1.0f);  // no such property
    EXPECT_EQ(message_of([&] { al.check("reverb profile cave"); }),
              "AL error INVALID_ENUM reverb profile cave");
    EXPECT_NO_THROW(al.check());  // reading the error cleared it
    al.alDeleteSources(1, &source);
}

TEST(OpenAlNullDevice, EfxEntryPointsAreResolvedOnceAndMissingOnesReported) {
    OpenAL al;
    Opened opened(al, al.alcOpenDevice(nullptr), {});
    ASSERT_NE(opened.context, nullptr);
    ASSERT_TRUE(al.alcIsExtensionPresent(opened.device, "ALC_EXT_EFX"));

    const auto first = al.efx<LPALGENEFFECTS>("alGenEffects");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(al.efx<LPALGENEFFECTS>("alGenEffects"), first);
    EXPECT_EQ(message_of([&] { al.efx<LPALGENEFFECTS>("alNoSuchEffectFunction"); }),
              "EFX entry point alNoSuchEffectFunction unavailable");

    const std::vector<ALuint> effects = al.gen_effects();
    const std::vector<ALuint> slots = al.gen_aux_slots();
    const std::vector<ALuint> filters = al.gen_filters(2);
    ASSERT_EQ(effects.size(), 1u);
    ASSERT_EQ(slots.size(), 1u);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_NE(effects[0], 0u);
    EXPECT_NE(filters[0], filters[1]);
    al.effecti(effects[0], AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    al.effectf(effects[0], AL_REVERB_DECAY_TIME, 2.5f);
    al.aux_sloti(slots[0], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effects[0]));
    al.aux_slotf(slots[0], AL_EFFECTSLOT_GAIN, 0.8f);
    al.filteri(filters[0], AL_FILTER_TYPE, AL_FILTER_NULL);
    EXPECT_NO_THROW(al.check("reverb setup"));

    al.effectf(effects[0], AL_REVERB_DECAY_TIME, -1.0f);  // out of range
    EXPECT_EQ(message_of([&] { al.check("reverb setup"); }), "AL error INVALID_VALUE reverb setup");

    al.delete_aux_slots(slots);
    al.delete_effects(effects);
    al.delete_filters(filters);
    EXPECT_NO_THROW(al.check());
}

TEST(OpenAlErrors, ErrorNames) {
    const std::vector<std::pair<ALenum, std::string>> cases = {
        {AL_INVALID_NAME, "INVALID_NAME"},
        {AL_INVALID_ENUM, "INVALID_ENUM"},
        {AL_INVALID_VALUE, "INVALID_VALUE"},
        {AL_INVALID_OPERATION, "INVALID_OPERATION"},
        {AL_OUT_OF_MEMORY, "OUT_OF_MEMORY"},
        {0xA006, "0xa006"},
        {0x1, "0x1"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(al_error_name(code), name);
}

TEST(OpenAlErrors, HrtfStatusTexts) {
    const std::vector<std::pair<ALCint, std::string>> cases = {
        {0, "disabled"},
        {1, "enabled"},
        {2, "denied (device)"},
        {3, "enabled (required)"},
        {4, "headphones detected"},
        {5, "unsupported"},
        {6, "6"},
        {-1, "-1"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(hrtf_status_text(status), text);
}

TEST(OpenAlMacLibraryFolder, FallbackPathGainsTheFolderOnce) {
    const std::string dir = "/Applications/Moravel.app/Contents/Resources";
    EXPECT_EQ(dyld_fallback_value(std::nullopt, dir), dir);
    EXPECT_EQ(dyld_fallback_value("", dir), dir);
    EXPECT_EQ(dyld_fallback_value("/usr/lib", dir), dir + ":/usr/lib");
    const std::string once = dyld_fallback_value("/usr/lib", dir);
    EXPECT_EQ(dyld_fallback_value(once, dir), once);
    EXPECT_EQ(dyld_fallback_value("/a:" + dir + ":/b", dir), "/a:" + dir + ":/b");
    EXPECT_EQ(dyld_fallback_value(dir + "/sub", dir), dir + ":" + dir + "/sub");
}

TEST(OpenAlConfiguration, TenLinesWithoutADefaultHrtf) {
    const fs::path file = OpenAlEnvironment::root / "cfg" / "a" / "alsoft.ini";
    EXPECT_EQ(write_alsoft_config("/data/hrtf", file), file);
    // Absolute as the system understands it: on Windows a path without a drive gains the current
    // one, since OpenAL Soft finds no data set by such a path.
    // The trailing comma keeps OpenAL Soft's own folders (the system's sets) in the search.
    const std::string hrtf_line =
        "hrtf-paths = " + fs::absolute("/data/hrtf").make_preferred().string() + ",";
    const std::vector<std::string> expected = {
        "# Generated by Moravel. Do not edit;",
        "# write_alsoft_config regenerates this file at every start.",
        "[general]",
        "stereo-encoding = hrtf",
        "hrtf = auto",
        hrtf_line,
        "period_size = 512",
        "periods = 3",
        "output-limiter = true",
        "dither = true",
    };
    EXPECT_EQ(read_lines(file), expected);
    EXPECT_EQ(read_all(file).back(), '\n');
}

TEST(OpenAlConfiguration, DefaultHrtfAndPeriodsAndReplacement) {
    const fs::path file = OpenAlEnvironment::root / "cfg" / "b.ini";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << std::string(5000, 'x');
    write_alsoft_config("/data/hrtf", file, "moravel_ircam_1050", 1024, 4);
    const std::vector<std::string> lines = read_lines(file);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[6], "period_size = 1024");
    EXPECT_EQ(lines[7], "periods = 4");
    EXPECT_EQ(lines[10], "default-hrtf = moravel_ircam_1050");
    EXPECT_EQ(read_all(file).find('x'), std::string::npos);
}

TEST(OpenAlConfiguration, HrtfFolderWrittenAbsoluteAndUnchanged) {
    const fs::path file = OpenAlEnvironment::root / "cfg" / "c.ini";
    write_alsoft_config(OpenAlEnvironment::hrtf, file);
    EXPECT_EQ(read_lines(file)[5], "hrtf-paths = " + OpenAlEnvironment::hrtf.string() + ",");

    const fs::path saved = fs::current_path();
    fs::current_path(OpenAlEnvironment::root);
    write_alsoft_config("rel dir/hrtf", file);
    fs::current_path(saved);
    EXPECT_EQ(read_lines(file)[5],
              "hrtf-paths = " + (OpenAlEnvironment::root / "rel dir" / "hrtf").string() + ",");
}

// The player's folders come after the game's, before OpenAL Soft's own.
TEST(OpenAlConfiguration, ThePlayersFoldersFollowTheGames) {
    const fs::path file = OpenAlEnvironment::root / "cfg" / "d.ini";
    write_alsoft_config("/data/hrtf", file, std::nullopt, 512, 3, {"/home/p/hrtf", "/x y/h"});
    EXPECT_EQ(read_lines(file)[5],
              "hrtf-paths = " + fs::absolute("/data/hrtf").make_preferred().string() + "," +
                  fs::absolute("/home/p/hrtf").make_preferred().string() + "," +
                  fs::absolute("/x y/h").make_preferred().string() + ",");
}

TEST(OpenAlConfiguration, UnwritableFileReachesTheCaller) {
    const fs::path blocker = OpenAlEnvironment::root / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    EXPECT_THROW(write_alsoft_config("/data/hrtf", blocker / "alsoft.ini"), fs::filesystem_error);
}

// A 1 kHz sine, 16-bit mono, in one buffer.
ALuint sine_buffer(OpenAL& al, int frames) {
    std::vector<short> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        samples[i] =
            static_cast<short>(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / 44100));
    }
    ALuint buffer = 0;
    al.alGenBuffers(1, &buffer);
    al.alBufferData(buffer, AL_FORMAT_MONO16, samples.data(),
                    static_cast<ALsizei>(samples.size() * sizeof(short)), 44100);
    return buffer;
}

double channel_energy(const std::vector<float>& frames, int channel) {
    double sum = 0;
    for (size_t i = channel; i < frames.size(); i += 2) sum += double(frames[i]) * frames[i];
    return sum;
}

TEST(OpenAlLoopback, RendersWhatTheListenerHears) {
    OpenAL al;
    ALCdevice* device = loopback_device(al);
    ASSERT_NE(device, nullptr);
    Opened opened(al, device, loopback_attributes(false));
    ASSERT_NE(opened.context, nullptr);

    const std::vector<float> silence = render_samples(al, device, 1024);
    ASSERT_EQ(silence.size(), 2048u);
    EXPECT_EQ(channel_energy(silence, 0) + channel_energy(silence, 1), 0.0);

    const ALuint buffer = sine_buffer(al, 44100);
    ALuint source = 0;
    al.alGenSources(1, &source);
    al.alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    al.alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    al.alSource3f(source, AL_POSITION, -1.0f, 0.0f, 0.0f);  // to the listener's left
    al.alSourcePlay(source);
    al.check("loopback playback");

    render_samples(al, device, 2048);  // let the mixer's fade-in pass
    const std::vector<float> heard = render_samples(al, device, 4096);
    const double left = channel_energy(heard, 0);
    const double right = channel_energy(heard, 1);
    EXPECT_GT(left, 0.0);
    EXPECT_GT(left, 4 * right) << "left " << left << " right " << right;

    al.alSourceStop(source);
    al.alDeleteSources(1, &source);
    al.alDeleteBuffers(1, &buffer);
}

TEST(OpenAlLoopback, NamedDeviceThatDoesNotExistGivesNull) {
    OpenAL al;
    ALCdevice* device = loopback_device(al, "Moravel no such loopback device");
    EXPECT_EQ(device, nullptr);
    al.alcGetError(nullptr);
}

TEST(OpenAlHrtf, ListsTheDataSetsOfTheConfiguredFolder) {
    if (!fs::exists(SYSTEM_HRTF)) GTEST_SKIP() << "no system HRTF data set to copy";
    OpenAL al;
    ALCdevice* device = loopback_device(al);
    ASSERT_NE(device, nullptr);
    Opened opened(al, device, loopback_attributes(false));
    const std::vector<std::string> names = list_hrtfs(al, device);
    const auto found = std::find(names.begin(), names.end(), "moravel_copy");
    ASSERT_NE(found, names.end()) << "listed: " << ::testing::PrintToString(names);
}

TEST(OpenAlHrtf, TheGamesDataSetIsListedAndSelectedByItsIndex) {
    if (!fs::exists(BUILT_HRTF)) GTEST_SKIP() << BUILT_HRTF << " has not been built yet";
    OpenAL al;
    std::vector<std::string> names;
    {
        ALCdevice* device = loopback_device(al);
        ASSERT_NE(device, nullptr);
        Opened probe(al, device, loopback_attributes(false));
        names = list_hrtfs(al, device);
    }
    const auto found = std::find(names.begin(), names.end(), "moravel_ircam_1050");
    ASSERT_NE(found, names.end()) << "listed: " << ::testing::PrintToString(names);
    const ALCint index = static_cast<ALCint>(found - names.begin());

    ALCdevice* device = loopback_device(al);
    Opened opened(al, device, loopback_attributes(true, index));
    ASSERT_NE(opened.context, nullptr);
    ALCint status = -1;
    al.alcGetIntegerv(device, ALC_HRTF_STATUS_SOFT, 1, &status);
    EXPECT_EQ(hrtf_status_text(status), "enabled");
    EXPECT_STREQ(al.alcGetString(device, ALC_HRTF_SPECIFIER_SOFT), "moravel_ircam_1050");
}

TEST(OpenAlHrtf, DeviceWithoutHrtfQueryGivesEmptyList) {
    OpenAL al;
    // No device: the query fails and leaves the count at zero.
    EXPECT_TRUE(list_hrtfs(al, nullptr).empty());
}

}  // namespace
}  // namespace moravel
