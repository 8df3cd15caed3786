// Crashes on purpose, each in a child process of the test: its exit status and the crash log it
// left are what the test reads.
#include "util/crash_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>

#include "shell/console.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace moravel {

// Named functions outside the anonymous namespace, so that the raw chain of calls names them
// (mangled: nothing may allocate inside a signal handler).
// A write to a page that allows no access at all (a null pointer is not used: some sandboxes
// map page zero).
[[gnu::noinline]] void step_on_a_forbidden_page() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int* volatile forbidden = static_cast<int*>(page);
    *forbidden = 1;
}

[[gnu::noinline]] void give_up_on_a_broken_invariant() {
    std::abort();
}

namespace {

namespace fs = std::filesystem;

using test::read_text;

// Runs `body` in a child with standard input at its end and standard output and error into
// files of `folder`; the child's wait status.
int in_child(const fs::path& folder, const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        const int output =
            open((folder / "child.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(input, 0);
        dup2(output, 1);
        dup2(output, 2);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

int count_entries(const std::string& log) {
    static const std::regex stamp("--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n");
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), stamp), std::sregex_iterator()));
}

TEST(FatalSignals, NameTheSignal) {
    EXPECT_EQ(fatal_signal_line(SIGSEGV), "Fatal signal 11 (SIGSEGV)");
    EXPECT_EQ(fatal_signal_line(SIGABRT), "Fatal signal 6 (SIGABRT)");
}

TEST(FatalSignals, ACrashLeavesAnEntryAndEndsWithTheSignal) {
    test::TempDir dir;
    const fs::path log = dir.path() / "root" / "crash.log";
    const int segfault = in_child(dir.path(), [&] {
        install_crash_handlers(log);
        step_on_a_forbidden_page();
    });
    ASSERT_TRUE(WIFSIGNALED(segfault)) << segfault;
    EXPECT_EQ(WTERMSIG(segfault), SIGSEGV);
    const int abort = in_child(dir.path(), [&] {
        install_crash_handlers(log);
        give_up_on_a_broken_invariant();
    });
    ASSERT_TRUE(WIFSIGNALED(abort)) << abort;
    EXPECT_EQ(WTERMSIG(abort), SIGABRT);

    // Two crashes, two entries, each headed by its time, an empty line between them.
    const std::string logged = read_text(log);
    EXPECT_EQ(count_entries(logged), 2) << logged;
    const size_t first =
        logged.find("Fatal signal 11 (SIGSEGV)\nChain of calls, innermost first:\n");
    const size_t second = logged.find("Fatal signal 6 (SIGABRT)\n");
    ASSERT_NE(first, std::string::npos) << logged;
    ASSERT_NE(second, std::string::npos) << logged;
    EXPECT_LT(first, second);
    EXPECT_NE(logged.find("step_on_a_forbidden_page"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\n\n--- "), std::string::npos);
    EXPECT_EQ(logged.substr(logged.size() - 2), "\n\n");
    EXPECT_NE(read_text(dir.path() / "child.out").find("moravel: SIGSEGV"), std::string::npos);
}

TEST(FatalSignals, WithoutALogTheProcessStillEndsByItsSignal) {
    test::TempDir dir;
    const int status = in_child(dir.path(), [] {
        install_crash_handlers({});
        step_on_a_forbidden_page();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

// The whole wrapper as the program uses it: its own Reporter (speech forced to the null
// backend), the crash log in the writable root, the exit code.
TEST(RunWrapper, ExitCodesAndTheCrashLogOfAWholeRun) {
    test::TempDir dir;
    test::ScopedEnv speech("MORAVEL_SPEECH", "null");
    const fs::path log = dir.path() / "crash.log";
    auto exit_code = [](int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; };

    EXPECT_EQ(
        exit_code(in_child(dir.path(),
                           [&] {
                               set_writable_root(dir.path());
                               _exit(run([](Reporter& reporter) { reporter.say("Stopped."); }));
                           })),
        0);
    EXPECT_EQ(exit_code(in_child(dir.path(),
                                 [&] {
                                     set_writable_root(dir.path());
                                     _exit(run([](Reporter&) { return 1; }));
                                 })),
              1);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(exit_code(in_child(dir.path(),
                                 [&] {
                                     set_writable_root(dir.path());
                                     _exit(run([](Reporter&) -> int {
                                         throw std::runtime_error("no map");
                                     }));
                                 })),
              1);
    const int crashed = in_child(dir.path(), [&] {
        set_writable_root(dir.path());
        _exit(run([](Reporter&) { step_on_a_forbidden_page(); }));
    });
    ASSERT_TRUE(WIFSIGNALED(crashed));
    EXPECT_EQ(WTERMSIG(crashed), SIGSEGV);

    const std::string logged = read_text(log);
    EXPECT_EQ(count_entries(logged), 2) << logged;
    EXPECT_NE(logged.find("std::runtime_error: no map\n\n--- "), std::string::npos) << logged;
    EXPECT_NE(logged.find("Fatal signal 11 (SIGSEGV)"), std::string::npos) << logged;
    const std::string printed = read_text(dir.path() / "child.out");
    EXPECT_NE(printed.find("Stopped.\nFinished. Press Enter to close this window.\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("This stopped with an error: no map\n"), std::string::npos);
    EXPECT_EQ(printed.find("The details were written to"), std::string::npos);
}

}  // namespace
}  // namespace moravel
