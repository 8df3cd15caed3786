#include "shell/console.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace moravel {

// Outside the anonymous namespace, so that its name is in the executable's symbol table.
[[gnu::noinline]] void open_the_door_that_fails() {
    throw std::runtime_error("the door sound is missing");
}

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
int make_pipe(int ends[2]) {
    return _pipe(ends, 4096, _O_BINARY);
}
constexpr const char* NULL_DEVICE = "NUL";
#else
int make_pipe(int ends[2]) {
    return pipe(ends);
}
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

using test::read_text;

// A reporter speaking into a NullSpeech and printing into a file of the test's folder, with a
// standard input given by the test.
struct Console {
    explicit Console(const fs::path& folder, std::FILE* input = nullptr)
        : printed_path(folder / "stdout.txt"),
          printed_file(std::fopen(printed_path.string().c_str(), "w+b")),
          reporter(std::make_unique<NullSpeech>()) {
        reporter.out = printed_file;
        reporter.in = input;
    }
    ~Console() {
        if (printed_file != nullptr) std::fclose(printed_file);
    }
    std::string printed() const { return read_text(printed_path); }
    const std::vector<std::string>& spoken() {
        return dynamic_cast<NullSpeech&>(reporter.speech()).spoken;
    }

    fs::path printed_path;
    std::FILE* printed_file;
    Reporter reporter;
};

// A standard input that holds `text` and then ends.
std::FILE* input_of(const std::string& text) {
    std::FILE* file = std::tmpfile();
    std::fputs(text.c_str(), file);
    std::rewind(file);
    return file;
}

TEST(AsciiSafe, EachCharacterOutsideAsciiBecomesOneQuestionMark) {
    EXPECT_EQ(ascii_safe("Manette Xbox"), "Manette Xbox");
    EXPECT_EQ(ascii_safe("Haut-parleurs (R\xC3\xA9"
                         "alt\xC3\xA9"
                         "k)"),
              "Haut-parleurs (R?alt?k)");
    EXPECT_EQ(ascii_safe("\xE2\x82\xAC 5 \xF0\x9F\x8E\xA7"), "? 5 ?");
    EXPECT_EQ(ascii_safe(""), "");
}

TEST(Reporter, SayPrintsAndSpeaksShowOnlyPrints) {
    test::TempDir dir;
    Console console(dir.path());
    std::vector<std::string> heard;
    console.reporter.observer = [&](std::string_view kind, std::string_view text) {
        heard.push_back(std::string(kind) + ":" + std::string(text));
    };
    console.reporter.say("Main menu");
    console.reporter.show("Level   Best");
    console.reporter.show();
    console.reporter.speak_all = false;
    console.reporter.say("Printed only");
    EXPECT_EQ(console.printed(), "Main menu\nLevel   Best\n\nPrinted only\n");
    EXPECT_EQ(console.spoken(), std::vector<std::string>{"Main menu"});
    EXPECT_EQ(heard, (std::vector<std::string>{"say:Main menu", "show:Level   Best",
                                               "show:", "say:Printed only"}));
    EXPECT_EQ(console.reporter.backend(), "null");
}

TEST(Reporter, PrintingWithoutAUsableConsoleIsSilentAndSpeechGoesOn) {
    test::TempDir dir;
    Console console(dir.path());
    // No standard output at all.
    console.reporter.out = nullptr;
    console.reporter.say("One");
    // A stream whose descriptor was closed under it.
    std::FILE* closed = std::fopen((dir.path() / "closed.txt").string().c_str(), "w");
    ::close(fileno(closed));
    console.reporter.out = closed;
    EXPECT_FALSE(console.reporter.has_output());
    console.reporter.say("Two");
    // A pipe nobody reads any more (would otherwise end the process with SIGPIPE).
    int ends[2];
    ASSERT_EQ(make_pipe(ends), 0);
    ::close(ends[0]);
    std::FILE* broken = fdopen(ends[1], "w");
    console.reporter.out = broken;
    console.reporter.say("Three");
    EXPECT_EQ(console.spoken(), (std::vector<std::string>{"One", "Two", "Three"}));
    std::fclose(broken);
    std::fclose(closed);
#if !defined(_WIN32)
    // A full device: every write fails. (Windows has no such device.)
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    console.reporter.out = full;
    console.reporter.say("Four");
    EXPECT_EQ(console.spoken().back(), "Four");
    std::fclose(full);
#endif
}

// A voice that raises on every text, as SAPI does when its Speak fails.
class FailingVoice final : public SpeechBackend {
  public:
    std::string name() const override { return "sapi"; }
    bool speak(std::string_view, bool) override { throw std::runtime_error("voice lost"); }
};

// A backend of the test's, speaking as one kind into a shared record ("kind:text").
class KindVoice final : public SpeechBackend {
  public:
    KindVoice(std::string kind, std::vector<std::string>& heard)
        : kind_(std::move(kind)), heard_(heard) {}
    std::string name() const override { return kind_; }
    bool speak(std::string_view text, bool) override {
        heard_.push_back(kind_ + ":" + std::string(text));
        return true;
    }

  private:
    std::string kind_;
    std::vector<std::string>& heard_;
};

// SAPI or UI Automation speak as long as nothing better runs; a screen reader the player starts
// meanwhile takes over at the first line of a search, at most one search every five seconds, and
// no line is said twice.
TEST(Reporter, AReaderStartedWhileALowerVoiceSpeaksTakesOver) {
    std::vector<std::string> heard;
    std::vector<std::string> tried;
    std::vector<std::string> running;
    double now = 0.0;
    Reporter reporter(std::make_unique<KindVoice>("sapi", heard));
    reporter.out = nullptr;
    reporter.search_speech_with({{"nvda", "jaws", "uia", "sapi", "null"},
                                 [&](const std::string& kind) -> std::unique_ptr<SpeechBackend> {
                                     tried.push_back(kind);
                                     if (std::find(running.begin(), running.end(), kind) ==
                                         running.end()) {
                                         throw SpeechUnavailable(kind + " is not running");
                                     }
                                     return std::make_unique<KindVoice>(kind, heard);
                                 },
                                 [&now] { return now; }});
    struct Line {
        double at;
        const char* starts;  // a reader the player starts just before the line
        const char* text;
        const char* heard;  // the record's last entry after the line
        std::vector<std::string> tried;
    };
    const Line lines[] = {
        {1.0, "", "Main menu", "sapi:Main menu", {}},                         // too soon
        {5.0, "", "Level list", "sapi:Level list", {"nvda", "jaws", "uia"}},  // none yet
        {6.0, "uia", "Level 1", "sapi:Level 1", {}},                          // 1 s later
        {10.0, "", "Level 2", "uia:Level 2", {"nvda", "jaws", "uia"}},        // Narrator
        {12.0, "jaws", "Level 3", "uia:Level 3", {}},                         // 2 s later
        {15.0, "", "Level 4", "jaws:Level 4", {"nvda", "jaws"}},              // above uia
        {25.0, "nvda", "Level 5", "jaws:Level 5", {}},  // a screen reader speaks: no search
    };
    size_t said = 0;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        now = line.at;
        if (*line.starts != 0) running.emplace_back(line.starts);
        tried.clear();
        reporter.say(line.text);
        EXPECT_EQ(heard.size(), ++said);
        EXPECT_EQ(heard.back(), line.heard);
        EXPECT_EQ(tried, line.tried);
    }
    EXPECT_EQ(reporter.backend(), "jaws");
}

TEST(Reporter, AVoiceThatRaisesLeavesThePrintedLineAndTheRunGoesOn) {
    test::TempDir dir;
    std::FILE* printed = std::fopen((dir.path() / "out.txt").string().c_str(), "w+b");
    Reporter reporter(std::make_unique<FailingVoice>());
    reporter.out = printed;
    reporter.in = nullptr;
    EXPECT_NO_THROW(reporter.say("Main menu"));
    EXPECT_EQ(run_with(
                  reporter, [](Reporter&) -> int { throw std::runtime_error("bad map"); },
                  dir.path() / "crash.log"),
              1);
    std::fclose(printed);
    const std::string text = read_text(dir.path() / "out.txt");
    EXPECT_EQ(text.rfind("Main menu\n", 0), 0u) << text;
    EXPECT_NE(text.find("This stopped with an error: bad map\n"), std::string::npos) << text;
}

TEST(Reporter, HoldSaysItsMessageAndWaitsForOneLine) {
    test::TempDir dir;
    std::FILE* input = input_of("\nnext line\n");
    Console console(dir.path(), input);
    console.reporter.hold();
    EXPECT_EQ(console.printed(), "Finished. Press Enter to close this window.\n");
    EXPECT_EQ(console.spoken(),
              std::vector<std::string>{"Finished. Press Enter to close this window."});
    // Exactly one line was taken.
    char rest[32] = {};
    ASSERT_NE(std::fgets(rest, sizeof rest, input), nullptr);
    EXPECT_STREQ(rest, "next line\n");
    std::fclose(input);
}

TEST(Reporter, HoldEndsAtEndOfInput) {
    test::TempDir dir;
    // A pipe whose writer has closed, and the null device: the wait ends at once.
    int ends[2];
    ASSERT_EQ(make_pipe(ends), 0);
    ::close(ends[1]);
    std::FILE* drained = fdopen(ends[0], "r");
    std::FILE* nothing = std::fopen(NULL_DEVICE, "r");
    for (std::FILE* input : {drained, nothing}) {
        Console console(dir.path(), input);
        console.reporter.hold("Stopped.");
        EXPECT_EQ(console.spoken(), std::vector<std::string>{"Stopped."});
    }
    std::fclose(drained);
    std::fclose(nothing);
}

TEST(Reporter, HoldReturnsAtOnceWithoutAConsole) {
    test::TempDir dir;
    std::FILE* input = input_of("\n");
    {
        Console console(dir.path(), nullptr);  // no standard input
        console.reporter.hold();
        EXPECT_TRUE(console.spoken().empty());
    }
    {
        Console console(dir.path(), input);  // no standard output
        console.reporter.out = nullptr;
        console.reporter.hold();
        EXPECT_TRUE(console.spoken().empty());
    }
    {
        Console console(dir.path(), input);  // the simulator: said, never waited for
        console.reporter.hold_waits = false;
        console.reporter.hold();
        EXPECT_EQ(console.spoken().size(), 1u);
    }
    EXPECT_EQ(std::fgetc(input), '\n');  // nobody read the line
    std::fclose(input);
}

TEST(CrashLog, EntryIsATimeLineTheReportAndAnEmptyLine) {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 4;
    time.tm_hour = 7;
    time.tm_min = 5;
    time.tm_sec = 9;
    EXPECT_EQ(crash_log_entry("first\nsecond\n", time),
              "--- 2026-03-04 07:05:09\nfirst\nsecond\n\n");
    EXPECT_EQ(crash_log_entry("no break", time), "--- 2026-03-04 07:05:09\nno break\n\n");
}

TEST(CrashLog, AppendsAndReportsFailureAsEmpty) {
    test::TempDir dir;
    const fs::path log = dir.path() / "root" / "crash.log";
    EXPECT_EQ(append_crash_log(log, "one\n"), log.string());
    EXPECT_EQ(append_crash_log(log, "two\n"), log.string());
    const std::regex two_entries(
        "--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\none\n\n"
        "--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\ntwo\n\n");
    EXPECT_TRUE(std::regex_match(read_text(log), two_entries)) << read_text(log);
    // A folder where the file should be, and no path at all.
    fs::create_directories(dir.path() / "blocked" / "crash.log");
    EXPECT_EQ(append_crash_log(dir.path() / "blocked" / "crash.log", "x"), "");
    EXPECT_EQ(append_crash_log({}, "x"), "");
}

TEST(Run, AReturnedCodeEndsWithTheHold) {
    test::TempDir dir;
    for (int code : {0, 1}) {
        std::FILE* input = input_of("\n");
        Console console(dir.path(), input);
        EXPECT_EQ(run_with(
                      console.reporter, [&](Reporter&) { return code; }, dir.path() / "crash.log"),
                  code);
        EXPECT_EQ(console.spoken(),
                  std::vector<std::string>{"Finished. Press Enter to close this window."});
        EXPECT_EQ(std::fgetc(input), EOF);  // the Enter was waited for
        std::fclose(input);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "crash.log"));
}

TEST(Run, AFailureWithAConsoleIsPrintedLoggedAndSaidWithoutThePath) {
    test::TempDir dir;
    const fs::path log = dir.path() / "crash.log";
    std::FILE* input = input_of("\n");
    Console console(dir.path(), input);
    const int code = run_with(
        console.reporter,
        [](Reporter& reporter) {
            reporter.say("Loading");
            open_the_door_that_fails();
            return 0;
        },
        log);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(console.spoken(),
              (std::vector<std::string>{"Loading",
                                        "This stopped with an error: the door sound is missing",
                                        "Finished. Press Enter to close this window."}));
    const std::string printed = console.printed();
    // The report names where it happened, the chain of calls leading there, the type and message.
    EXPECT_NE(printed.find("Loading\n\nChain of calls, innermost last:\n"), std::string::npos)
        << printed;
    const size_t thrower = printed.find("open_the_door_that_fails");
    const size_t runner = printed.find("moravel::run_with");
    EXPECT_NE(thrower, std::string::npos) << printed;
    EXPECT_LT(runner, thrower) << printed;
    EXPECT_NE(printed.find("std::runtime_error: the door sound is missing\n"), std::string::npos);
    const std::string logged = read_text(log);
    EXPECT_NE(logged.find("open_the_door_that_fails"), std::string::npos);
    EXPECT_NE(logged.find("std::runtime_error: the door sound is missing\n\n"), std::string::npos);
    std::fclose(input);
}

TEST(Run, AFailureWithoutAConsoleSaysWhereTheDetailsAre) {
    test::TempDir dir;
    const fs::path log = dir.path() / "crash.log";
    for (int crash = 0; crash < 2; ++crash) {
        Console console(dir.path());
        console.reporter.out = nullptr;
        const int code = run_with(
            console.reporter, [](Reporter&) -> int { throw std::out_of_range("no level 26"); },
            log);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(console.spoken(),
                  (std::vector<std::string>{"This stopped with an error: no level 26",
                                            "The details were written to " + log.string()}));
    }
    // Two crashes, two entries, each with its own time line, an empty line between them.
    const std::string logged = read_text(log);
    const std::regex stamp("--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(logged.begin(), logged.end(), stamp),
                            std::sregex_iterator()),
              2);
    EXPECT_NE(logged.find("no level 26\n\n--- "), std::string::npos) << logged;
    EXPECT_EQ(logged.substr(logged.size() - 2), "\n\n");
}

TEST(Run, AFailureThatCannotBeLoggedIsStillSaidAndNoPathIsNamed) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "crash.log");  // a folder in the way
    Console console(dir.path());
    console.reporter.out = nullptr;
    EXPECT_EQ(run_with(
                  console.reporter, [](Reporter&) -> int { throw 42; }, dir.path() / "crash.log"),
              1);
    // Not a std::exception: no message, the type still reported.
    EXPECT_EQ(console.spoken(), std::vector<std::string>{"This stopped with an error: "});
}

TEST(Run, TheReportOfAForeignTypeNamesIt) {
    try {
        throw 42;
    } catch (...) {
        const std::string report = failure_report(std::current_exception());
        EXPECT_NE(report.find("int: \n"), std::string::npos) << report;
    }
}

}  // namespace
}  // namespace moravel
