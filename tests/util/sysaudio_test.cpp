#include "util/sysaudio.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <chrono>
#include <fstream>

#include "support/made_up_language.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

std::string binary_true_plist() {
    plist_t root = plist_new_bool(1);
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    std::string bytes(data, length);
    plist_to_bin_free(data);
    plist_free(root);
    return bytes;
}

TEST(SysAudio, DeviceHintsMatchInAnyLetterCase) {
    struct Case {
        std::optional<std::string_view> name;
        bool flagged;
    };
    const Case cases[] = {
        {"CABLE Input (VB-Audio Virtual Cable)", true},
        {"BlackHole 2ch", true},
        {"blackhole 16CH", true},
        {"Voicemeeter Aux Input", true},
        {"Multi-Output Device", true},
        {"OpenAL Soft on Loopback of Speakers", true},
        {"Headphones (Realtek(R) Audio)", false},
        {"No Output", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_looks_virtual(c.name), c.flagged) << c.name.value_or("(absent)");
    }
}

TEST(SysAudio, WarningsComeMonoFirstWithThePlatformsText) {
    auto both = warnings_for("VB-Audio Cable", true, Platform::windows);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0],
              "Windows mono audio is switched on, which mixes both ears together. Turn it off in "
              "Settings, Accessibility, Audio.");
    EXPECT_EQ(both[1],
              "Output is going to VB-Audio Cable, which looks like a virtual or routing device "
              "rather than headphones.");

    auto mac = warnings_for("Headphones", true, Platform::mac);
    ASSERT_EQ(mac.size(), 1u);
    EXPECT_EQ(mac[0],
              "System mono audio is switched on, which mixes both ears together. Turn it off in "
              "System Settings, Accessibility, Audio.");
    // Another system reports a mono mix with the Windows text.
    EXPECT_EQ(warnings_for("Headphones", true, Platform::other)[0], MONO_WARNING_WINDOWS);

    EXPECT_TRUE(warnings_for("Headphones", false, Platform::mac).empty());
    EXPECT_TRUE(warnings_for(std::nullopt, std::nullopt, Platform::windows).empty());
}

TEST(SysAudio, WarningsAreInThePlayersLanguage) {
    const test::MadeUpLanguage language;
    const auto warnings = warnings_for("VB-Audio Cable", true, Platform::windows);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], MONO_WARNING_WINDOWS);  // not in the catalogue: English
    EXPECT_EQ(warnings[1], "VB-Audio Cable : virtuel ✓");
}

TEST(SysAudio, RegistryValueZeroIsOffAnyOtherIsOn) {
    EXPECT_EQ(mono_mix_from_registry(0ull), false);
    EXPECT_EQ(mono_mix_from_registry(1ull), true);
    EXPECT_EQ(mono_mix_from_registry(7ull), true);
    EXPECT_EQ(mono_mix_from_registry(std::nullopt), std::nullopt);
    EXPECT_TRUE(warnings_for("Speakers", mono_mix_from_registry(0ull), Platform::windows).empty());
    EXPECT_EQ(warnings_for("Speakers", mono_mix_from_registry(1ull), Platform::windows).at(0),
              MONO_WARNING_WINDOWS);
}

TEST(SysAudio, OnlyTheRunningPlatformIsAsked) {
    // Another system's setting cannot be read from here; on Linux nothing can be known at all.
    // (Windows' own answer, from the registry, has a test of its own.)
    EXPECT_EQ(mono_mix_enabled(Platform::other), std::nullopt);
    if (HOST_PLATFORM != Platform::windows) {
        EXPECT_EQ(mono_mix_enabled(Platform::windows), std::nullopt);
    }
    EXPECT_EQ(mono_mix_enabled(Platform::mac), std::nullopt);
}

// Stand-ins for /usr/bin/defaults: small scripts that answer as it might.
class DefaultsCommand : public ::testing::Test {
  protected:
    fs::path script(const std::string& name, const std::string& body) {
        fs::path file = dir_.path() / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    test::TempDir dir_;
};

TEST_F(DefaultsCommand, AnswersAsTheCommandPrints) {
    const std::string xml_true =
        "printf '%s\\n' '<?xml version=\"1.0\" encoding=\"UTF-8\"?>' "
        "'<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">' "
        "'<plist version=\"1.0\">' '<true/>' '</plist>'";
    struct Case {
        std::string name;
        std::string body;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"one", "echo 1", true},
        {"zero", "echo 0", false},
        {"padded", "printf '  1\\n\\n'", true},
        {"plist_true", xml_true, true},
        {"plist_false", "echo '<plist version=\"1.0\"><false/></plist>'", false},
        {"plist_text", "echo '<plist version=\"1.0\"><string>yes</string></plist>'", std::nullopt},
        {"words", "echo 'not a property list'", std::nullopt},
        {"nothing", "exit 0", std::nullopt},
        // What defaults does for a key that was never set.
        {"fails", "echo 'The domain/default pair does not exist' >&2; echo 1; exit 1",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mac_mono_mix_enabled(script(c.name, c.body)), c.answer) << c.name;
    }
}

TEST_F(DefaultsCommand, ReceivesItsArgumentsWithoutAShell) {
    // Each argument arrives whole; the script answers 1 only for exactly the expected three.
    fs::path command =
        script("args",
               "[ \"$#\" = 3 ] && [ \"$1\" = read ] && [ \"$2\" = com.apple.universalaccess ] "
               "&& [ \"$3\" = monoAudioEnabled ] && echo 1 || echo 0");
    EXPECT_EQ(mac_mono_mix_enabled(command), true);
    // A path with a space and a shell character is a path, not a command line.
    fs::path odd = dir_.path() / "my defaults;echo 0";
    fs::copy_file(command, odd);
    EXPECT_EQ(mac_mono_mix_enabled(odd), true);
}

TEST_F(DefaultsCommand, MissingCommandIsUnknown) {
    EXPECT_EQ(mac_mono_mix_enabled(dir_.path() / "no-such-command"), std::nullopt);
}

TEST_F(DefaultsCommand, HangingCommandIsCutOffAtTheLimit) {
    // The script and the sleep it starts both hold the output open; both must go.
    fs::path command = script("hang", "echo 1; sleep 30; echo 1");
    auto start = std::chrono::steady_clock::now();
    CommandOutcome outcome = run_command(command, {}, 0.3);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_EQ(mono_mix_from_defaults(outcome), std::nullopt);
    // Far below the thirty seconds the command would take.
    EXPECT_LT(elapsed, 10.0);
}

TEST_F(DefaultsCommand, BinaryPropertyListIsReadUntrimmed) {
    // A binary plist holding true, made by the library that reads it.
    CommandOutcome outcome;
    outcome.started = true;
    outcome.exit_status = 0;
    outcome.output = binary_true_plist();
    EXPECT_EQ(mono_mix_from_defaults(outcome), true);
}

}  // namespace
}  // namespace moravel
