// Speech on Windows' own interfaces: SAPI 5 through COM, and the NVDA controller client loaded
// from the program's nvda folder (a library of ours with the client's four entry points). The
// readers reached without a library of the player's are in readers_windows_test.cpp.
#include <windows.h>
//
#include <gtest/gtest.h>

#include <string>

#include "accessibility/speech.h"
#include "shell/console.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

// SAPI's voice either speaks, and then stays the backend, or cannot (Wine's SpVoice answers
// Speak with E_NOTIMPL), and then counts as absent, so that the factory goes on to the next kind.
TEST(Sapi, AVoiceThatCannotSpeakIsNoBackend) {
    std::unique_ptr<SpeechBackend> sapi;
    std::string failure;
    try {
        sapi = create_speech_kind("sapi");
    } catch (const SpeechUnavailable& error) {
        failure = error.what();
    }
    RecordProperty("sapi", sapi ? "speaks" : failure);
    std::printf("SAPI here: %s\n", sapi ? "speaks" : failure.c_str());
    if (sapi) {
        EXPECT_EQ(sapi->name(), "sapi");
        EXPECT_TRUE(sapi->speak("Main menu"));
        EXPECT_TRUE(sapi->speak("Level one", true));
        EXPECT_TRUE(sapi->cancel());
        EXPECT_FALSE(sapi->braille("Level one"));
        EXPECT_EQ(create_speech_kind("null")->name(), "null");
        return;
    }
    // Either SAPI is not registered or it cannot speak; whichever, the reason is named with
    // the system's code.
    EXPECT_NE(failure.find("SAPI.SpVoice"), std::string::npos) << failure;
    EXPECT_NE(failure.find("(0x"), std::string::npos) << failure;
    // The platform's order goes past it: no NVDA client in the tree, so the null backend.
    EXPECT_EQ(create_speech()->name(), "null");
    Reporter reporter(false);
    EXPECT_EQ(reporter.backend(), "null");
}

TEST(Sapi, ThePlatformOrderPutsEveryScreenReaderBeforeSapi) {
    EXPECT_EQ(speech_order(), (std::vector<std::string>{"nvda", "nvda-rpc", "jaws", "zdsr", "uia",
                                                        "sapi", "null"}));
}

// The client as the player installs it: nvdaControllerClient64.dll in the nvda folder of the
// game's folder, found there first.
class NvdaFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(nvda_library_name(), "nvdaControllerClient64.dll");
        fs::create_directories(game_ / "nvda");
        fs::copy_file(NVDA_CLIENT_FIXTURE, game_ / "nvda" / nvda_library_name());
        // The copy the backend will load, opened here first: the loader hands both the same
        // module, so the test sets its answers and reads its calls.
        module_ = LoadLibraryW((game_ / "nvda" / nvda_library_name()).wstring().c_str());
        ASSERT_NE(module_, nullptr) << GetLastError();
        set_ = reinterpret_cast<void (*)(unsigned long, unsigned long)>(
            reinterpret_cast<void*>(GetProcAddress(module_, "fixture_set")));
        calls_ = reinterpret_cast<const char* (*)()>(
            reinterpret_cast<void*>(GetProcAddress(module_, "fixture_calls")));
        ASSERT_TRUE(set_ && calls_);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    test::TempDir dir_;
    fs::path game_ = dir_.path() / "Moravel Game";
    HMODULE module_ = nullptr;
    void (*set_)(unsigned long, unsigned long) = nullptr;
    const char* (*calls_)() = nullptr;
};

TEST_F(NvdaFolder, RunningNvdaSpeaksUtf16FromTheGamesFolder) {
    set_(0, 0);
    const auto found = find_in_folders(nvda_search_folders(game_), nvda_library_name());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, game_ / "nvda" / "nvdaControllerClient64.dll");
    NvdaSpeech speech(*found);
    EXPECT_TRUE(speech.speak("Niveau termin\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5", true));
    EXPECT_TRUE(speech.braille("Pause"));
    // One code unit each for é and the dash, a surrogate pair for the note beyond the BMP.
    EXPECT_EQ(std::string(calls_()),
              "test|cancel|speak:Niveau termin\\u00E9 \\u2014 \\uD83C\\uDFB5|braille:Pause");
}

TEST_F(NvdaFolder, NvdaNotRunningLeavesTheNextBackend) {
    set_(1, 0);
    const auto found = find_in_folders(nvda_search_folders(game_), nvda_library_name());
    ASSERT_TRUE(found);
    EXPECT_THROW(NvdaSpeech speech(*found), SpeechUnavailable);
    EXPECT_EQ(std::string(calls_()), "test");
}

// NV Access's download since NVDA 2024.1 names the client without its width.
TEST(NvdaTodaysName, AClientWithoutTheWidthInItsNameSpeaks) {
    test::TempDir dir;
    const fs::path game = dir.path() / "Moravel Game";
    fs::create_directories(game / "nvda");
    fs::copy_file(NVDA_CLIENT_FIXTURE, game / "nvda" / "nvdaControllerClient.dll");
    const auto found = find_nvda_client(game);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, game / "nvda" / "nvdaControllerClient.dll");
    HMODULE module = LoadLibraryW(found->wstring().c_str());
    ASSERT_NE(module, nullptr);
    auto set = reinterpret_cast<void (*)(unsigned long, unsigned long)>(
        reinterpret_cast<void*>(GetProcAddress(module, "fixture_set")));
    auto calls = reinterpret_cast<const char* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "fixture_calls")));
    ASSERT_TRUE(set && calls);
    set(0, 0);
    {
        NvdaSpeech speech(*found);
        EXPECT_TRUE(speech.speak("Main menu"));
    }
    EXPECT_EQ(std::string(calls()), "test|speak:Main menu");
    FreeLibrary(module);
}

TEST(NvdaMissing, NoClientInAnyFolderIsNoBackend) {
    test::TempDir dir;
    EXPECT_FALSE(find_in_folders(nvda_search_folders(dir.path()), nvda_library_name()));
    EXPECT_THROW(NvdaSpeech(dir.path() / "nvda" / nvda_library_name()), SpeechUnavailable);
    // A real library without the client's entry points.
    EXPECT_THROW(NvdaSpeech("kernel32.dll"), SpeechUnavailable);
}

}  // namespace
}  // namespace moravel
