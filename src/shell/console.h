// The one channel for player-facing text: a line is shown (printed to the console only) or said
// (printed and spoken through the screen reader), and the run wrapper that turns any failure into
// a printed and spoken message and an entry in crash.log. Printing never fails and never throws,
// even with standard output closed, and is never delayed. A said line cuts off what was being
// said, except a line that informs (say_whole): the next said line waits until it has been heard
// whole, and is spoken later, from tick(). Times are seconds on the borrowed clock. The Reporter
// owns its speech backend; it borrows its console streams and its clock, which the process (or a
// test) owns.
#pragma once

#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "accessibility/speech.h"
#include "util/crash_signals.h"
#include "util/language.h"

namespace moravel {

class Clock;

// The text with every character outside ASCII replaced by "?" (one per character, not per byte).
std::string ascii_safe(std::string_view text);

// True when `stream` is there and its descriptor is open: false for a program started without a
// console, or with that stream closed.
bool stream_present(std::FILE* stream);

// How the reporter looks for a screen reader again during play: the kinds in order, best first,
// how one is created (throwing SpeechUnavailable when it cannot be), and a monotonic clock in
// seconds that spaces the searches.
struct SpeechSearch {
    std::vector<std::string> kinds;
    std::function<std::unique_ptr<SpeechBackend>(const std::string& kind)> create;
    std::function<double()> now;
};

// At most one search every this many seconds.
inline constexpr double SPEECH_SEARCH_INTERVAL = 5.0;

// The search the game uses: speech_kinds(), never starting a daemon, on the steady clock.
SpeechSearch platform_speech_search();

// The fixed lines below are English, marked for the catalogue and said through `tr`.
// Said when a file of the player's (progress, bindings) cannot be written, followed by a short
// reason; the game goes on with what it holds in memory.
inline constexpr std::string_view SAVE_FAILED = N_("Your progress could not be saved.");

// How many of the last lines said or shown the reporter keeps for the player to hear again.
inline constexpr std::size_t HISTORY_LINES = 100;
inline constexpr std::string_view START_OF_HISTORY = N_("Start of history.");
inline constexpr std::string_view END_OF_HISTORY = N_("End of history.");
// What the hold says by default.
inline constexpr std::string_view FINISHED_HOLD = N_("Finished. Press Enter to close this window.");

// A step through the history: the line before the one last heard, the one after it, the newest.
enum class Review { PREVIOUS, NEXT, NEWEST };

// How fast a line is taken to be spoken when the backend cannot say when it has ended.
inline constexpr double SPOKEN_CHARACTERS_PER_SECOND = 15.0;
// The seconds a line of `text` (UTF-8) is held for at that pace, counting characters, not bytes
// (a line of 30 characters: 2 s).
double estimated_speaking_time(std::string_view text);
// A backend that reports the end of lines is still given up on after this many times the
// estimate, plus HOLD_SPARE seconds: a report that never comes must not keep the shell silent.
inline constexpr double HOLD_CEILING_FACTOR = 3.0;
inline constexpr double HOLD_SPARE = 5.0;

class Reporter {
  public:
    // Creates the speech backend at once (create_speech()), and searches again during play with
    // platform_speech_search().
    explicit Reporter(bool speak_all = true);
    // With a backend of the caller's (tests, the simulator), kept for good unless
    // search_speech_with is called.
    explicit Reporter(std::unique_ptr<SpeechBackend> backend, bool speak_all = true);

    // A screen reader started or restarted after the game is picked up without a restart: while
    // the backend is the null one, or its last line failed, a said line first searches the kinds
    // ranked above the current one (and the current kind itself when it failed), at most once
    // every SPEECH_SEARCH_INTERVAL seconds counted from now; of the kinds above, only those that
    // can appear during play (speech_kind_appears_later: not SAPI). While a kind that keeps
    // searching speaks (speech_kind_keeps_searching: SAPI, UI Automation), the kinds above it are
    // searched the same way before the line is spoken. The first kind created replaces the
    // backend and speaks the line; the null kind never replaces anything.
    void search_speech_with(SpeechSearch search);
    // Prepares every backend the reporter speaks through (the player's speech rate and voice):
    // the current one at once, and each one a search puts in place, before its first line. An
    // empty function stops it; whoever `prepare` borrows from must stop it before going.
    void prepare_speech_with(std::function<void(SpeechBackend&)> prepare);

    // The backend's name.
    std::string backend() const;
    SpeechBackend& speech() { return *sp_; }

    // Prints the text; then, when speak_all, speaks it (interrupting by default). While a line
    // that informs is being held, the line waits its turn instead (tick).
    void say(std::string_view text, bool interrupt = true);
    // Says a line that informs (a warning, a save that failed, a changed audio device, the end of
    // the game): it interrupts like any said line, but the player hears it whole. The lines said
    // after it, interrupting or not, wait in order until the backend reports it ended, or, where
    // the backend cannot tell, for estimated_speaking_time, or until a key is pressed. A second
    // line that informs waits its turn too, and is then held in its turn. Without a clock
    // (time_with), or when the line could not be spoken, nothing is held.
    void say_whole(std::string_view text);
    // The clock that times the holds (borrowed; nothing stops holding).
    void time_with(Clock* clock);
    // Speaks the lines that waited once the line held has been heard; the frame loop, the menus
    // and the waits call it at every tick of the clock.
    void tick();
    // A key press ends the wait for the line held: the lines waiting are spoken at once, in
    // order (the first cuts off the line held), until one that informs starts its own hold.
    void key_pressed();
    // Speaks everything still waiting, at once and without holds (the end of the run).
    void release_all();
    // True while a line is held; lines wait only behind one, since release() speaks them until
    // one holds again.
    bool holding() const { return holding_; }
    // Prints the text only; with none, an empty line.
    void show(std::string_view text = {});
    // Says a line of the history again, interrupting, or START_OF_HISTORY / END_OF_HISTORY past
    // its ends. Reviewing moves through the history from the line last reached (the newest after
    // every new line); what it says does not enter the history. A line enters the history when
    // it is said, whether it is spoken at once or waits.
    void review(Review step);
    // The last HISTORY_LINES lines said or shown, oldest first; empty lines are not kept.
    const std::deque<std::string>& history() const { return history_; }
    // Says SAVE_FAILED and the reason ("Not a directory", made a sentence) the first time in the
    // run only: the player needs to hear it once, not at every step that saves.
    void say_save_failed(std::string_view reason);
    // With both a standard input and output: says the message and waits for a line of input (end
    // of input ends the wait too). Without either, or when `hold_waits` is false, returns at
    // once.
    // The same with FINISHED_HOLD in the player's language.
    void hold();
    void hold(std::string_view message);

    // Whether there is a console to print to and to read from.
    bool has_output() const { return stream_present(out); }
    bool has_input() const { return stream_present(in); }

    bool speak_all = true;
    // False in the simulator: the hold says its message but never waits.
    bool hold_waits = true;
    // Hears every line, in order: kind "say" or "show", and the text (the simulator's trace). A
    // "say" is heard when the line is spoken, so after any hold it waited for; a "show" at once.
    std::function<void(std::string_view kind, std::string_view text)> observer;
    // The console streams (borrowed). Null, or a stream whose descriptor is closed, is absent.
    std::FILE* out = stdout;
    std::FILE* in = stdin;

  private:
    // A said line on its way to the backend.
    struct Line {
        std::string text;
        bool interrupt = true;
        bool whole = false;
    };

    void print(std::string_view text);
    void remember(std::string_view text);
    void say_unremembered(Line line);
    void utter(const Line& line);
    bool speak(std::string_view text, bool interrupt, bool whole);
    bool search_speech(bool current_failed);
    void start_hold(std::string_view text);
    bool hold_over();
    void release();

    Clock* clock_ = nullptr;
    std::deque<Line> waiting_;
    bool holding_ = false;
    double estimated_end_ = 0.0;
    double ceiling_ = 0.0;
    void prepare_speech();

    std::unique_ptr<SpeechBackend> sp_;
    std::optional<SpeechSearch> search_;
    std::function<void(SpeechBackend&)> prepare_;
    double last_search_ = 0.0;
    bool save_failure_said_ = false;
    std::deque<std::string> history_;
    std::size_t reviewed_ = 0;  // the history's line last reached
};

// --- The crash log: "crash.log" in the writable root, entries appended ---

// "--- YYYY-MM-DD HH:MM:SS" (local time), the report ending with a line break, and one more line
// break, so that entries are separated by an empty line.
std::string crash_log_entry(std::string_view report, const std::tm& local_time);
// The writable root joined with "crash.log"; empty when the writable root cannot be determined.
std::filesystem::path crash_log_path();
// Appends an entry stamped with the local time now to `log`, creating the file and its folder;
// the path written, or the empty text on any failure.
std::string append_crash_log(const std::filesystem::path& log, std::string_view report);
// The same for crash_log_path().
std::string write_crash_log(std::string_view report);

// What went wrong with the exception being handled (call inside a catch): the chain of calls at
// the throw, innermost last, when it was captured, then a line "<type>: <message>".
std::string failure_report(std::exception_ptr failure);
// The exception's message, or the empty text when it carries none.
std::string failure_message(std::exception_ptr failure);

// --- The run wrapper, the program's outermost frame ---

// Runs `main` with `reporter`: its result is the exit code. Any failure it raises is shown with
// its report, appended to the crash log at `log` (crash_log_path() when empty), and said as
// "This stopped with an error: " + its message; the log's path is said only when there is no
// console to have shown the report. Then, after a normal end as well, the hold. Exit code 1 after
// a failure. Fatal signals are left to install_crash_handlers.
int run_with(Reporter& reporter, const std::function<int(Reporter&)>& main,
             const std::filesystem::path& log = {});

// Creates the Reporter, installs the fatal-signal handlers writing to the crash log, and runs
// `main` (which returns an exit code, or nothing for 0).
template <typename Main>
int run(Main&& main, bool speak_all = true) {
    Reporter reporter(speak_all);
    install_crash_handlers(crash_log_path());
    return run_with(reporter, [&main](Reporter& r) -> int {
        if constexpr (std::is_void_v<std::invoke_result_t<Main&, Reporter&>>) {
            main(r);
            return 0;
        } else {
            return static_cast<int>(main(r));
        }
    });
}

}  // namespace moravel
