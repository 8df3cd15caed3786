#include "shell/console.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

#include "shell/console_platform.h"
#include "util/call_trace.h"
#include "util/clock.h"
#include "util/language.h"
#include "util/paths.h"

namespace moravel {

namespace fs = std::filesystem;

std::string ascii_safe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            safe += static_cast<char>(byte);
            continue;
        }
        safe += '?';
        // The continuation bytes of a UTF-8 sequence belong to the character just replaced.
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            ++i;
        }
    }
    return safe;
}

SpeechSearch platform_speech_search() {
    return {
        speech_kinds(),
        [](const std::string& kind) { return create_speech_kind(kind, SpeechStart::NEVER_START); },
        [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        }};
}

Reporter::Reporter(bool speak_all) : Reporter(create_speech(), speak_all) {
    search_speech_with(platform_speech_search());
}

Reporter::Reporter(std::unique_ptr<SpeechBackend> backend, bool speak_all)
    : speak_all(speak_all), sp_(backend ? std::move(backend) : std::make_unique<NullSpeech>()) {
    // A console pipe whose reader went away would otherwise end the game at the next line.
    console_platform::survive_closed_pipes();
}

std::string Reporter::backend() const {
    return sp_->name();
}

void Reporter::print(std::string_view text) {
    if (!has_output()) return;
    // A console that went away mid-run (a closed pipe, an I/O error) loses the line and nothing
    // else; the error is cleared so that later lines are tried again.
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    std::clearerr(out);
}

void Reporter::search_speech_with(SpeechSearch search) {
    search_ = std::move(search);
    last_search_ = search_->now ? search_->now() : 0.0;
}

void Reporter::prepare_speech_with(std::function<void(SpeechBackend&)> prepare) {
    prepare_ = std::move(prepare);
    prepare_speech();
}

void Reporter::prepare_speech() {
    if (!prepare_) return;
    try {
        prepare_(*sp_);
    } catch (...) {
        // A voice that refuses a setting speaks as it did; the line still goes out.
    }
}

void Reporter::say(std::string_view text, bool interrupt) {
    remember(text);
    say_unremembered({std::string(text), interrupt, false});
}

void Reporter::say_whole(std::string_view text) {
    remember(text);
    say_unremembered({std::string(text), true, true});
}

void Reporter::remember(std::string_view text) {
    if (text.empty()) return;
    history_.emplace_back(text);
    if (history_.size() > HISTORY_LINES) history_.pop_front();
    reviewed_ = history_.size() - 1;
}

void Reporter::review(Review step) {
    const bool at_start = history_.empty() || reviewed_ == 0;
    const bool at_end = history_.empty() || reviewed_ + 1 >= history_.size();
    const Line start{tr(START_OF_HISTORY)};
    const Line end{tr(END_OF_HISTORY)};
    if (step == Review::PREVIOUS && at_start) return say_unremembered(start);
    if (step != Review::PREVIOUS && history_.empty()) return say_unremembered(end);
    if (step == Review::NEXT && at_end) return say_unremembered(end);
    if (step == Review::PREVIOUS) --reviewed_;
    if (step == Review::NEXT) ++reviewed_;
    if (step == Review::NEWEST) reviewed_ = history_.size() - 1;
    say_unremembered({history_[reviewed_]});
}

// Printed at once, so a console reader sees every line as it happens; spoken now, or in its turn
// after the line held.
void Reporter::say_unremembered(Line line) {
    print(line.text);
    if (holding()) tick();
    if (holding()) {
        waiting_.push_back(std::move(line));
        return;
    }
    utter(line);
}

void Reporter::utter(const Line& line) {
    if (observer) observer("say", line.text);
    if (!speak_all) return;
    // A voice below the screen readers may be speaking over one the player started since.
    if (speech_kind_keeps_searching(sp_->name())) search_speech(false);
    bool spoken = speak(line.text, line.interrupt, line.whole);
    if ((!spoken || sp_->name() == "null") && search_speech(!spoken)) {
        spoken = speak(line.text, line.interrupt, line.whole);
    }
    if (spoken && line.whole) start_hold(line.text);
}

bool Reporter::speak(std::string_view text, bool interrupt, bool whole) {
    try {
        return whole ? sp_->speak_followed(text, interrupt) : sp_->speak(text, interrupt);
    } catch (...) {
        // A voice that fails (SAPI raises) must not turn a printed line into a crash, least of
        // all while the run wrapper is saying why the program stopped.
        return false;
    }
}

bool Reporter::search_speech(bool current_failed) {
    if (!search_ || !search_->create || !search_->now) return false;
    const double now = search_->now();
    if (now - last_search_ < SPEECH_SEARCH_INTERVAL) return false;
    last_search_ = now;
    const std::vector<std::string>& kinds = search_->kinds;
    const auto current = std::find(kinds.begin(), kinds.end(), sp_->name());
    const auto last = current == kinds.end() || !current_failed ? current : current + 1;
    for (auto kind = kinds.begin(); kind != last; ++kind) {
        if (kind != current && !speech_kind_appears_later(*kind)) continue;
        try {
            std::unique_ptr<SpeechBackend> found = search_->create(*kind);
            if (!found || found->name() == "null") continue;
            sp_->close();
            sp_ = std::move(found);
            prepare_speech();
            return true;
        } catch (...) {
            // Still not there; the next kind, or the next search, may find it.
        }
    }
    return false;
}

// --- lines heard whole ---

double estimated_speaking_time(std::string_view text) {
    // Characters, not bytes: a line with accents takes no longer to say for its UTF-8 encoding.
    const auto characters = std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    });
    return static_cast<double>(characters) / SPOKEN_CHARACTERS_PER_SECOND;
}

void Reporter::time_with(Clock* clock) {
    clock_ = clock;
}

void Reporter::start_hold(std::string_view text) {
    if (clock_ == nullptr) return;
    const double estimate = estimated_speaking_time(text);
    estimated_end_ = clock_->now() + estimate;
    ceiling_ = clock_->now() + HOLD_CEILING_FACTOR * estimate + HOLD_SPARE;
    holding_ = true;
}

// The backend's word when it has one; the estimate when it has none, or no longer has one (an
// older NVDA refusing to report, a screen reader found again that knows nothing of the line).
bool Reporter::hold_over() {
    if (clock_ == nullptr || clock_->now() >= ceiling_) return true;
    if (const std::optional<bool> speaking = sp_->still_speaking()) return !*speaking;
    return clock_->now() >= estimated_end_;
}

void Reporter::tick() {
    if (holding_ && hold_over()) release();
}

void Reporter::key_pressed() {
    if (holding()) release();
}

// Ends the hold and speaks what waited, until a line that informs holds again.
void Reporter::release() {
    holding_ = false;
    while (!holding_ && !waiting_.empty()) {
        const Line line = std::move(waiting_.front());
        waiting_.pop_front();
        utter(line);
    }
}

void Reporter::release_all() {
    holding_ = false;
    while (!waiting_.empty()) {
        Line line = std::move(waiting_.front());
        waiting_.pop_front();
        line.whole = false;
        utter(line);
    }
}

void Reporter::say_save_failed(std::string_view reason) {
    if (save_failure_said_) return;
    save_failure_said_ = true;
    std::string sentence(reason);
    if (!sentence.empty()) {
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        if (sentence.back() != '.') sentence += '.';
    }
    // The reason is the system's, in its own words.
    say_whole(sentence.empty() ? tr(SAVE_FAILED) : tr(SAVE_FAILED) + " " + sentence);
}

void Reporter::show(std::string_view text) {
    remember(text);
    if (observer) observer("show", text);
    print(text);
}

void Reporter::hold() {
    hold(tr(FINISHED_HOLD));
}

void Reporter::hold(std::string_view message) {
    release_all();
    if (!has_input() || !has_output()) return;
    say(message);
    if (!hold_waits) return;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    }
    std::clearerr(in);
}

// --- crash log ---

std::string crash_log_entry(std::string_view report, const std::tm& local_time) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local_time);
    std::string entry = "--- " + std::string(stamp) + "\n" + std::string(report);
    if (entry.back() != '\n') entry += '\n';
    return entry + "\n";
}

fs::path crash_log_path() {
    try {
        return writable_root() / "crash.log";
    } catch (...) {
        return {};
    }
}

std::string append_crash_log(const fs::path& log, std::string_view report) {
    try {
        if (log.empty()) return {};
        std::error_code ignored;
        if (log.has_parent_path()) fs::create_directories(log.parent_path(), ignored);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (!console_platform::local_time(now, local)) return {};
        std::ofstream file(log, std::ios::binary | std::ios::app);
        if (!file) return {};
        file << crash_log_entry(report, local);
        file.flush();
        if (!file) return {};
        return log.string();
    } catch (...) {
        return {};
    }
}

std::string write_crash_log(std::string_view report) {
    return append_crash_log(crash_log_path(), report);
}

// --- failure reports ---

std::string failure_message(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return {};
}

std::string failure_report(std::exception_ptr failure) {
    std::ostringstream report;
    const std::vector<std::string> frames = thrown_trace(failure);
    if (frames.empty()) {
        report << "Chain of calls: not recorded\n";
    } else {
        report << "Chain of calls, innermost last:\n";
        for (const std::string& frame : frames) report << "  " << frame << "\n";
    }
    report << exception_type_name(failure) << ": " << failure_message(failure) << "\n";
    return report.str();
}

// --- run wrapper ---

int run_with(Reporter& reporter, const std::function<int(Reporter&)>& main, const fs::path& log) {
    int code = 0;
    try {
        code = main(reporter);
    } catch (...) {
        code = 1;
        const std::exception_ptr failure = std::current_exception();
        const std::string report = failure_report(failure);
        reporter.show();
        reporter.show(report.substr(0, report.size() - 1));
        const std::string written = append_crash_log(log.empty() ? crash_log_path() : log, report);
        const std::string error = failure_message(failure);
        // TRANSLATORS: {error}: what went wrong, in the words of the code that failed (English).
        reporter.say(fill(tr("This stopped with an error: {error}"), {{"error", error}}));
        if (!written.empty() && !reporter.has_output()) {
            // TRANSLATORS: {file}: the crash log's path.
            reporter.say(fill(tr("The details were written to {file}"), {{"file", written}}));
        }
    }
    reporter.hold();
    return code;
}

}  // namespace moravel
