// An unhandled structured exception, met in a child process of the test (this executable run
// again for one disabled test): the crash log gains an entry and the process still ends with a
// failure status.
#include <windows.h>
//
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "util/crash_signals.h"
#include "util/host.h"

namespace moravel {

// Named functions, so that the chain of calls has something of ours to show.
[[gnu::noinline]] void step_on_a_page_that_allows_nothing() {
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    int* volatile forbidden = static_cast<int*>(page);
    *forbidden = 1;
}

[[gnu::noinline]] void give_up() {
    std::abort();
}

namespace {

namespace fs = std::filesystem;

constexpr const char* LOG_VARIABLE = "MORAVEL_TEST_CRASH_LOG";

// Runs this executable's disabled test `name` in a child; its exit code.
DWORD in_child(const std::string& name, const fs::path& log) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_catch_exceptions=0 "
                           L"--gtest_filter=CrashChild.DISABLED_" +
                           std::wstring(name.begin(), name.end());
    set_env(LOG_VARIABLE, log.string());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No error dialog boxes in the child: the crash must end it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    unset_env(LOG_VARIABLE);
    return code;
}

int count_entries(const std::string& log) {
    static const std::regex stamp("--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n");
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), stamp), std::sregex_iterator()));
}

TEST(CrashChild, DISABLED_AccessViolation) {
    install_crash_handlers(*get_env(LOG_VARIABLE));
    step_on_a_page_that_allows_nothing();
}

TEST(CrashChild, DISABLED_Abort) {
    install_crash_handlers(*get_env(LOG_VARIABLE));
    give_up();
}

TEST(UnhandledExceptions, EachCrashAppendsAnEntryAndTheProcessFails) {
    test::TempDir dir;
    const fs::path log = dir.path() / "root" / "crash.log";
    EXPECT_EQ(in_child("AccessViolation", log), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    const DWORD aborted = in_child("Abort", log);
    EXPECT_NE(aborted, 0u);
    EXPECT_NE(aborted, 0xFFFFFFFFu);

    const std::string logged = test::read_text(log);
    EXPECT_EQ(count_entries(logged), 2) << logged;
    const size_t first = logged.find("Unhandled exception 0xC0000005 (access violation)\nat\n");
    const size_t second = logged.find("Fatal signal " + std::to_string(SIGABRT) + " (SIGABRT)\n");
    ASSERT_NE(first, std::string::npos) << logged;
    ASSERT_NE(second, std::string::npos) << logged;
    EXPECT_LT(first, second);
    // Where it happened: the module and the offset of the faulting instruction.
    EXPECT_NE(logged.find("  util_crash_signals_windows_test.exe+0x"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Chain of calls, innermost first:\n"), std::string::npos);
    EXPECT_NE(logged.find("\n\n--- "), std::string::npos);
    EXPECT_EQ(logged.substr(logged.size() - 2), "\n\n");
}

}  // namespace
}  // namespace moravel
