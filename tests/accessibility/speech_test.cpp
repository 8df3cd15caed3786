#include "accessibility/speech.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/screen_readers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/host.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

TEST(NullSpeech, RecordsEveryTextInOrderWhateverTheInterrupt) {
    // The dynamic_cast below assumes the factory returned a NullSpeech for "null"; it would throw
    // std::bad_cast otherwise. The interrupt flag and cancel leave nothing in spoken, and braille
    // is always refused.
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
    // The empty string is no kind at all, yet it still gives the null backend rather than an
    // exception.
    for (const char* kind : {"sapi", "voiceover", "nvda", "speechd", "espeak", ""}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(create_speech(std::string(kind))->name(), "null");
    }
}

TEST(CreateSpeech, UnavailableKindsSayWhy) {
    EXPECT_THROW(create_speech_kind("sapi"), SpeechUnavailable);
    EXPECT_THROW(create_speech_kind("voiceover"), SpeechUnavailable);
    // A try block is used instead of EXPECT_THROW so the exact message can be checked; FAIL marks
    // the case where nothing was thrown.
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
    // With no argument the kind comes from MORAVEL_SPEECH.
    EXPECT_EQ(create_speech()->name(), "null");
    // An explicit preference wins over the variable.
    EXPECT_EQ(create_speech("sapi")->name(), "null");
}

// Whatever the platform, the last entry is null, so the factory always has something to return;
// the full list is pinned only on Linux desktops.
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

// first is searched before second, so the result moves to first once it holds the file too.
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
    // The entry exists under the right name but is a directory, so the search must skip it.
    EXPECT_EQ(find_in_folders({dir.path() / "other"}, name), std::nullopt);
}

// find_nvda_client tries every folder for the width-named client before it tries any folder for
// the plain name, so name order outranks folder order.
TEST(Nvda, TodaysClientNameIsLookedForAfterTheWidthNamedOneInEveryFolder) {
    EXPECT_EQ(nvda_library_names(true),
              (std::vector<std::string>{"nvdaControllerClient64.dll", "nvdaControllerClient.dll"}));
    EXPECT_EQ(nvda_library_names(false),
              (std::vector<std::string>{"nvdaControllerClient32.dll", "nvdaControllerClient.dll"}));
    test::TempDir dir;
    const fs::path game = dir.path() / "game";
    // The game folder has not been created yet, and a missing folder just yields nullopt.
    EXPECT_EQ(find_nvda_client(game), std::nullopt);
    fs::create_directories(game / "nvda");
    fs::create_directories(game / "vendor" / "nvda");
    // Only NV Access's download of today, put where the README says.
    std::ofstream(game / "nvda" / "nvdaControllerClient.dll") << "x";
    EXPECT_EQ(find_nvda_client(game), game / "nvda" / "nvdaControllerClient.dll");
    // The width-named copy wins, even from a later folder.
    std::ofstream(game / "vendor" / "nvda" / nvda_library_name()) << "x";
    EXPECT_EQ(find_nvda_client(game), game / "vendor" / "nvda" / nvda_library_name());
}

TEST(Zdsr, TheCopyBesideTheGameComesBeforeTheReadersOwn) {
    EXPECT_EQ(zdsr_library_name(true), "ZDSRAPI_x64.dll");
    EXPECT_EQ(zdsr_library_name(false), "ZDSRAPI.dll");
    // Without an install path only the folder beside the game is searched; a given path is
    // appended after it.
    EXPECT_EQ(zdsr_search_folders("/game", std::nullopt),
              (std::vector<fs::path>{fs::path("/game") / "zdsr"}));
    EXPECT_EQ(zdsr_search_folders("/game", fs::path("/zdsr-install")),
              (std::vector<fs::path>{fs::path("/game") / "zdsr", "/zdsr-install"}));
}

// What UI Automation and SAPI are asked, through their seams.
class RecordingNotifier final : public UiaNotifier {
  public:
    // Only references to the caller's vector are kept, so the record must outlive the notifier.
    // Each notify call is logged before the fixed accept answer is returned.
    explicit RecordingNotifier(std::vector<std::pair<std::u16string, int>>& record, bool accept)
        : record_(record), accept_(accept) {}
    bool notify(const std::u16string& text, int processing) override {
        record_.emplace_back(text, processing);
        return accept_;
    }

  private:
    std::vector<std::pair<std::u16string, int>>& record_;
    bool accept_;
};

TEST(Uia, InterruptingLinesAreImportantAllTheRestAll) {
    std::vector<std::pair<std::u16string, int>> raised;
    auto uia = create_uia_speech(true, std::make_unique<RecordingNotifier>(raised, true));
    EXPECT_EQ(uia->name(), "uia");
    EXPECT_TRUE(uia->speak("Main menu"));
    EXPECT_TRUE(uia->speak("Caf\xC3\xA9", true));
    // Nothing can stop a reader's speech through UI Automation, nor reach braille.
    EXPECT_FALSE(uia->cancel());
    EXPECT_FALSE(uia->braille("Options"));
    const std::vector<std::pair<std::u16string, int>> expected = {
        {u"Main menu", UIA_PROCESSING_ALL}, {u"Caf\u00E9", UIA_PROCESSING_IMPORTANT_ALL}};
    EXPECT_EQ(raised, expected);
    EXPECT_EQ(UIA_PROCESSING_IMPORTANT_ALL, 0);
    EXPECT_EQ(UIA_PROCESSING_ALL, 2);
    uia->close();
    // After close, speak fails without reaching the notifier, so the record still holds two
    // entries.
    EXPECT_FALSE(uia->speak("after close"));
    EXPECT_EQ(raised.size(), 2u);
}

TEST(Uia, UsedOnlyWithAReaderAndANotifier) {
    std::vector<std::pair<std::u16string, int>> raised;
    // No reader says it listens, or the system cannot raise notifications (Wine 8, Windows 8).
    EXPECT_THROW(create_uia_speech(false, std::make_unique<RecordingNotifier>(raised, true)),
                 SpeechUnavailable);
    // A missing notifier is rejected at creation, just like a missing reader.
    EXPECT_THROW(create_uia_speech(true, nullptr), SpeechUnavailable);
    // A notification the system refused is a line not said.
    auto refused = create_uia_speech(true, std::make_unique<RecordingNotifier>(raised, false));
    EXPECT_FALSE(refused->speak("Level 1"));
    // The refused text was still handed to the notifier once; only the result is false.
    EXPECT_EQ(raised.size(), 1u);
}

class RecordingVoice final : public SapiVoice {
  public:
    RecordingVoice(std::vector<std::pair<std::u16string, long>>& record, long answer)
        : record_(record), answer_(answer) {}
    // The answer is returned like an HRESULT: zero means the line was taken and negative means
    // failure.
    long speak(const std::u16string& text, long flags) override {
        record_.emplace_back(text, flags);
        return answer_;
    }

  private:
    std::vector<std::pair<std::u16string, long>>& record_;
    long answer_;
};

TEST(Sapi, LinesAreAsynchronousInterruptingOnesPurgeFirst) {
    std::vector<std::pair<std::u16string, long>> asked;
    auto sapi = create_sapi_speech(std::make_unique<RecordingVoice>(asked, 0));
    EXPECT_EQ(sapi->name(), "sapi");
    EXPECT_TRUE(sapi->speak("Main menu"));
    EXPECT_TRUE(sapi->speak("Niveau termin\xC3\xA9", true));
    EXPECT_TRUE(sapi->cancel());
    EXPECT_FALSE(sapi->braille("Options"));
    // The first is the probe at creation: purging nothing.
    const std::vector<std::pair<std::u16string, long>> expected = {
        {u"", 3}, {u"Main menu", 1}, {u"Niveau termin\u00E9", 3}, {u"", 3}};
    EXPECT_EQ(asked, expected);
}

TEST(Sapi, AVoiceThatCannotSpeakIsNoBackendAndAFailedLineIsRaised) {
    std::vector<std::pair<std::u16string, long>> asked;
    // E_NOTIMPL, negative as every failed HRESULT.
    constexpr long NOT_IMPLEMENTED = static_cast<std::int32_t>(0x80004001U);
    try {
        create_sapi_speech(std::make_unique<RecordingVoice>(asked, NOT_IMPLEMENTED));
        FAIL() << "a voice that cannot speak was taken";
    } catch (const SpeechUnavailable& error) {
        // The failed code appears in hex inside the message.
        EXPECT_STREQ(error.what(), "SAPI.SpVoice cannot speak (0x80004001)");
    }
    // A null voice cannot be probed, so creation refuses it.
    EXPECT_THROW(create_sapi_speech(std::unique_ptr<SapiVoice>()), SpeechUnavailable);

    // A voice that took the probe and then fails a line: raised, for the reporter to swallow.
    class FailsAfterProbe final : public SapiVoice {
      public:
        // The first call is the creation probe and gets 0, so creation succeeds; every later call
        // gets -1, and speak reports that failure by throwing.
        long speak(const std::u16string&, long) override { return calls_++ == 0 ? 0 : -1; }

      private:
        int calls_ = 0;
    };
    auto sapi = create_sapi_speech(std::make_unique<FailsAfterProbe>());
    EXPECT_THROW(sapi->speak("Level 1"), std::runtime_error);
}

TEST(CreateSpeech, EveryWindowsKindIsKnownByNameAndAbsentHere) {
    // On Windows these kinds may really exist, so their absence is only asserted elsewhere.
    if constexpr (HOST_PLATFORM == Platform::windows)
        GTEST_SKIP() << "the Windows tests cover them";
    for (const std::string kind : {"nvda-rpc", "jaws", "zdsr", "uia"}) {
        SCOPED_TRACE(kind);
        EXPECT_THROW(create_speech_kind(kind), SpeechUnavailable);
        ScopedEnv forced("MORAVEL_SPEECH", kind);
        // Setting MORAVEL_SPEECH to one known kind narrows speech_kinds to just that kind, with no
        // null appended; create_speech still ends with the null backend when that kind cannot be
        // made.
        EXPECT_EQ(speech_kinds(), std::vector<std::string>{kind});
        EXPECT_EQ(create_speech()->name(), "null");
    }
    // A name that is no kind throws too, not just absent ones.
    EXPECT_THROW(create_speech_kind("narrator"), SpeechUnavailable);
}

TEST(Utf16, TextsReachWindowsAsUtf16) {
    EXPECT_EQ(utf16_from_utf8("Level 1"), u"Level 1");
    // Two-byte é becomes one code unit and three-byte € becomes one code unit, U+20AC.
    EXPECT_EQ(utf16_from_utf8("Caf\xC3\xA9 \xE2\x82\xAC"), u"Caf\u00E9 \u20AC");
    EXPECT_EQ(utf16_from_utf8("\xF0\x9F\x8E\xA7"), u"\U0001F3A7");  // a surrogate pair
    // Broken bytes each become one replacement character; the rest survives.
    EXPECT_EQ(utf16_from_utf8("a\xC3"), u"a\uFFFD");
    // 0xFF can never start a sequence, and the b after it is kept.
    EXPECT_EQ(utf16_from_utf8("\xFF"
                              "b"),
              u"\uFFFD"
              u"b");
    EXPECT_EQ(utf16_from_utf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
}

}  // namespace
}  // namespace moravel
