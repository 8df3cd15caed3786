// The Debian package on this machine: installed with dpkg, the installed game run from
// /usr/games (an unknown level, then a level under Xvfb, its window closed as a window manager
// closes it), then purged, leaving nothing of it behind. Installing needs root and a package
// built first, so the test runs only when MORAVEL_DEB names the .deb (scripts/test_deb.sh sets
// it); otherwise it is skipped. The package is purged on every path once this test installed it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "play/texts.h"
#include "shell/titles.h"
#include "support/temp_dir.h"
#include "support/x11_harness.h"
#include "util/language.h"
#include "util/version.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path GAME = "/usr/games/moravel";
const fs::path DATA = "/usr/share/games/moravel";

// A command's output and errors together, bounded in time.
test::Output run(const std::string& command_line, int seconds = 120) {
    return test::run_bounded({"sh", "-c", command_line + " 2>&1"}, "", seconds);
}

// The package's status in dpkg's database: "installed", "config-files", "not-installed", or empty
// when dpkg does not know it at all.
std::string package_status() {
    test::Output out = run("dpkg-query -W -f='${db:Status-Status}' moravel", 30);
    return out.status == 0 ? out.text : "";
}

// dpkg with `args`; while another process holds dpkg's lock (an apt run elsewhere on the
// machine) it tries again, for two minutes at most.
test::Output dpkg(const std::string& args) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        test::Output out = run("dpkg " + args);
        const bool locked = out.status != 0 && out.text.find("lock") != std::string::npos;
        if (!locked || std::chrono::steady_clock::now() > give_up) return out;
        std::this_thread::sleep_for(1s);
    }
}

// Every file the package holds ("usr/games/moravel", ...), from its own listing.
std::vector<fs::path> package_files(const std::string& deb) {
    std::vector<fs::path> files;
    std::istringstream listing(run("dpkg-deb --fsys-tarfile '" + deb + "' | tar -t").text);
    std::string line;
    while (std::getline(listing, line)) {
        if (line.empty() || line.back() == '/') continue;
        files.push_back(fs::path("/") / fs::path(line).lexically_normal());
    }
    return files;
}

class DebianPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* deb = std::getenv("MORAVEL_DEB");
        if (deb == nullptr || *deb == '\0') {
            GTEST_SKIP() << "MORAVEL_DEB names no package (scripts/test_deb.sh builds one)";
        }
        deb_ = deb;
        ASSERT_TRUE(fs::is_regular_file(deb_)) << deb_;
        ASSERT_EQ(geteuid(), 0u) << "installing a package needs root";
        ASSERT_TRUE(test::x11_tools_present()) << "scripts/setup.sh installs Xvfb and xdotool";
        // A player's own installation is never replaced or removed by a test.
        ASSERT_NE(package_status(), "installed")
            << "moravel is already installed here; remove it (dpkg --purge moravel) first";
        files_ = package_files(deb_);
        ASSERT_FALSE(files_.empty());
        const test::Output installed = dpkg("-i '" + deb_ + "'");
        installed_ = true;
        ASSERT_EQ(installed.status, 0) << installed.text;
        display_ = test::start_xvfb(server_, dir_.path() / "xvfb.log");
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    }

    void TearDown() override {
        server_.stop();
        if (installed_ && !purged_) dpkg("--purge moravel");
    }

    // The installed game with `args`, as a player's session starts it, but with its files in
    // this test's own folders and no sound card or speech service.
    // `before` comes ahead of the game on the command line (`env -u LANG ...`).
    void start(test::ChildProcess& game, const std::vector<std::string>& args,
               const std::vector<std::string>& before = {}) {
        std::vector<std::string> argv = before;
        argv.push_back(GAME.string());
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(game.start(argv, out_,
                               {{"DISPLAY", display_},
                                {"SDL_VIDEODRIVER", "x11"},
                                {"ALSOFT_DRIVERS", "null"},
                                {"MORAVEL_SPEECH", "null"},
                                {"HOME", home_.string()},
                                {"XDG_DATA_HOME", data_home_.string()},
                                {"LSAN_OPTIONS", test::lsan_options_for_x11_child(dir_.path())}},
                               true));
    }

    // Answers the hold at the end and returns the exit status.
    int finish(test::ChildProcess& game) {
        EXPECT_TRUE(test::wait_for_line(out_, "Finished. Press Enter to close this window.", 30s))
            << output();
        EXPECT_EQ(write(game.stdin_fd(), "\n", 1), 1);
        return game.wait_for(15s);
    }

    std::string output() const {
        std::ifstream in(out_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempDir dir_;
    fs::path home_ = dir_.path() / "home";
    fs::path data_home_ = dir_.path() / "data";
    fs::path out_ = dir_.path() / "out.txt";
    std::string deb_;
    std::vector<fs::path> files_;
    bool installed_ = false;
    bool purged_ = false;
    test::ChildProcess server_;
    std::string display_;
};

TEST_F(DebianPackage, InstallsPlaysFromTheSystemFoldersAndPurgesCleanly) {
    for (const fs::path& file :
         {GAME, fs::path("/usr/games/moravel-sim"), fs::path("/usr/games/moravel-lint"),
          fs::path("/usr/games/moravel-hrtf"), fs::path("/usr/share/man/man6/moravel-hrtf.6.gz"),
          DATA / "hrtf" / "moravel_ircam_1050.mhr",
          DATA / "gamedata" / "Exports" / "Moravel_hubList.plist", DATA / "gamedata" / "CREDITS",
          fs::path("/usr/share/applications/moravel.desktop"),
          fs::path("/usr/share/man/man6/moravel.6.gz"),
          fs::path("/usr/share/man/de/man6/moravel.6.gz"),
          DATA / "locale" / "de" / "LC_MESSAGES" / "moravel.mo",
          DATA / "gamedata" / "locale" / "de" / "LC_MESSAGES" / "moravel-levels.mo",
          DATA / "gamedata" / "locale" / "de" / "mv1" / "cutscenes" / "mv1_1_intro.m4a",
          fs::path("/usr/share/doc/moravel/copyright")}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }

    const std::string env = "env XDG_DATA_HOME='" + data_home_.string() + "' ";
    const test::Output help = run(env + GAME.string() + " --help", 30);
    EXPECT_EQ(help.status, 0) << help.text;
    EXPECT_NE(help.text.find("Settings, key bindings and progress: " +
                             (data_home_ / "Moravel" / "config").string() + "\n"),
              std::string::npos)
        << help.text;
    EXPECT_NE(help.text.find("Game data: " + DATA.string() + "\n"), std::string::npos) << help.text;
    const test::Output version = run(GAME.string() + " --version", 30);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.text, "moravel " + std::string(program_version()) + "\n");

    {
        test::ChildProcess game;
        start(game, {"nosuchlevel"});
        EXPECT_EQ(finish(game), 1) << output();
        EXPECT_TRUE(test::has_line(out_, "There is no level called nosuchlevel.")) << output();
    }

    // German on a machine without a German locale, asked for either way a player's session can.
    use_language("de", {DATA / "locale", DATA / "gamedata" / "locale"});
    const std::string german = no_such_level("nosuchlevel");
    use_language("en", {DATA / "locale", DATA / "gamedata" / "locale"});
    ASSERT_NE(german, no_such_level("nosuchlevel"));
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"/usr/bin/env", "-u", "LANG", "-u", "LC_ALL", "-u",
                                   "LC_MESSAGES", "LANGUAGE=de"},
          std::vector<std::string>{"/usr/bin/env", "-u", "LANGUAGE", "-u", "LC_ALL", "-u",
                                   "LC_MESSAGES", "LANG=de_DE.UTF-8"}}) {
        fs::remove(out_);
        test::ChildProcess game;
        start(game, {"nosuchlevel"}, env);
        EXPECT_TRUE(test::wait_for_line(out_, german, 30s)) << env.back() << "\n" << output();
        EXPECT_EQ(write(game.stdin_fd(), "\n", 1), 1);
        EXPECT_EQ(game.wait_for(15s), 1) << output();
    }

    {
        test::ChildProcess game;
        start(game, {"mv1_1"});
        ASSERT_TRUE(test::wait_for_line(out_, "--- mv1_1: <Level 'mv1_1' ", 60s)) << output();
        ASSERT_TRUE(test::wait_for_line(out_, level_said(level_title("mv1_1")), 30s)) << output();
        const std::string id = test::wait_for_window(display_, "^Moravel$");
        ASSERT_FALSE(id.empty()) << "the window never appeared";
        ASSERT_TRUE(test::close_window(display_, std::stoul(id)));
        EXPECT_EQ(finish(game), 0) << output();
        EXPECT_TRUE(test::has_line(out_, "levels played: mv1_1")) << output();
        EXPECT_TRUE(test::has_line(out_, "HRTF          : enabled")) << output();
    }

    // The player's files went to the user's data folder, and nowhere else.
    const fs::path config = data_home_ / "Moravel" / "config";
    EXPECT_TRUE(fs::is_regular_file(config / "keys.json"));
    EXPECT_TRUE(fs::is_regular_file(config / "progress.json"));
    EXPECT_FALSE(fs::exists(home_ / ".local" / "share" / "Moravel"));
    EXPECT_FALSE(fs::exists("/usr/games/config"));
    EXPECT_FALSE(fs::exists(DATA / "config"));

    const test::Output purged = dpkg("--purge moravel");
    purged_ = purged.status == 0;
    ASSERT_EQ(purged.status, 0) << purged.text;
    const std::string status = package_status();
    EXPECT_TRUE(status.empty() || status == "not-installed") << status;
    for (const fs::path& file : files_) EXPECT_FALSE(fs::exists(file)) << file;
    // A folder the game wrote into would have stayed behind, with a warning from dpkg.
    for (const fs::path& folder : {DATA, fs::path("/usr/share/doc/moravel")}) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
    EXPECT_FALSE(fs::exists("/var/lib/dpkg/info/moravel.list"));
    EXPECT_EQ(purged.text.find("warning"), std::string::npos) << purged.text;
}

}  // namespace
}  // namespace moravel
