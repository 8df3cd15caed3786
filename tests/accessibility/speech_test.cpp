#include "accessibility/speech.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/host.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

TEST(NullSpeech, RecordsEveryTextInOrderWhateverTheInterrupt) {
    std::unique_ptr<SpeechBackend> speech = create_speech("null");
    ASSERT_EQ(speech->name(), "null");
    EXPECT_TRUE(speech->speak("Main menu"));
    EXPECT_TRUE(speech->speak("Options", true));
    EXPECT_TRUE(speech->cancel());
    EXPECT_FALSE(speech->braille("Options"));
    EXPECT_EQ(dynamic_cast<NullSpeech&>(*speech).spoken,
              (std::vector<std::string>{"Main menu", "Options"}));
}

TEST(CreateSpeech, AKindThatCannotBeCreatedGivesNullNotAnError) {
    // Linux has no SAPI and no VoiceOver; no NVDA client lies in the search folders here; and a
    // name that is no kind at all.
    ScopedEnv address("SPEECHD_ADDRESS", "unix_socket:/nonexistent/moravel/speechd.sock");
    for (const char* kind : {"sapi", "voiceover", "nvda", "speechd", "espeak", ""}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(create_speech(std::string(kind))->name(), "null");
    }
}

TEST(CreateSpeech, UnavailableKindsSayWhy) {
    EXPECT_THROW(create_speech_kind("sapi"), SpeechUnavailable);
    EXPECT_THROW(create_speech_kind("voiceover"), SpeechUnavailable);
    try {
        create_speech_kind("espeak");
        FAIL();
    } catch (const SpeechUnavailable& error) {
        EXPECT_STREQ(error.what(), "no speech backend is called \"espeak\"");
    }
}

TEST(CreateSpeech, TheEnvironmentVariableStandsForTheMissingPreference) {
    ScopedEnv forced("MORAVEL_SPEECH", "null");
    ScopedEnv address("SPEECHD_ADDRESS", "unix_socket:/nonexistent/moravel/speechd.sock");
    EXPECT_EQ(create_speech()->name(), "null");
    // An explicit preference wins over the variable.
    EXPECT_EQ(create_speech("sapi")->name(), "null");
}

TEST(CreateSpeech, PlatformOrderEndsWithNull) {
    const std::vector<std::string> order = speech_order();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "null");
    if constexpr (HOST_PLATFORM == Platform::linux_desktop) {
        EXPECT_EQ(order, (std::vector<std::string>{"speechd", "null"}));
    }
}

TEST(Nvda, LibraryNameFollowsTheProcessWidth) {
    EXPECT_EQ(nvda_library_name(true), "nvdaControllerClient64.dll");
    EXPECT_EQ(nvda_library_name(false), "nvdaControllerClient32.dll");
}

TEST(Nvda, SixFoldersInOrderTheShippedCopyFirst) {
    const std::vector<fs::path> folders = nvda_search_folders(fs::path("/game"));
    const std::vector<fs::path> expected = {
        fs::path("/game") / "nvda",
        fs::path("/game") / "vendor" / "nvda",
        fs::path("C:\\Program Files\\TeamTalk5"),
        fs::path("C:\\Program Files\\twblue\\accessible_output2\\lib"),
        fs::path("C:\\Program Files\\twblue\\lib\\accessible_output2\\lib"),
        fs::path("C:\\Program Files (x86)\\TeamTalk5"),
    };
    EXPECT_EQ(folders, expected);
}

TEST(Nvda, FirstFolderHoldingTheLibraryWins) {
    test::TempDir dir;
    const fs::path first = dir.path() / "nvda";
    const fs::path second = dir.path() / "vendor" / "nvda";
    fs::create_directories(first);
    fs::create_directories(second);
    const std::string name = nvda_library_name();
    std::ofstream(second / name) << "x";
    const std::vector<fs::path> folders = {first, second};
    EXPECT_EQ(find_in_folders(folders, name), second / name);
    std::ofstream(first / name) << "x";
    EXPECT_EQ(find_in_folders(folders, name), first / name);
    EXPECT_EQ(find_in_folders(folders, "nvdaControllerClient32.dll"), std::nullopt);
    // A folder named like the library is not the library.
    fs::create_directories(dir.path() / "other" / name);
    EXPECT_EQ(find_in_folders({dir.path() / "other"}, name), std::nullopt);
}

TEST(Utf16, TextsReachWindowsAsUtf16) {
    EXPECT_EQ(utf16_from_utf8("Level 1"), u"Level 1");
    EXPECT_EQ(utf16_from_utf8("Caf\xC3\xA9 \xE2\x82\xAC"), u"Caf\u00E9 \u20AC");
    EXPECT_EQ(utf16_from_utf8("\xF0\x9F\x8E\xA7"), u"\U0001F3A7");  // a surrogate pair
    // Broken bytes each become one replacement character; the rest survives.
    EXPECT_EQ(utf16_from_utf8("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(utf16_from_utf8("\xFF"
                              "b"),
              u"\uFFFD"
              u"b");
    EXPECT_EQ(utf16_from_utf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
}

}  // namespace
}  // namespace moravel
