// The one channel for player-facing text: a line is shown (printed to the console only) or said
// (printed and spoken through the screen reader), and the run wrapper that turns any failure into
// a printed and spoken message and an entry in crash.log. Printing never fails and never throws,
// even with standard output closed. The Reporter owns its speech backend.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "accessibility/speech.h"

namespace moravel {

// The text with every character outside ASCII replaced by "?" (one per character, not per byte).
std::string ascii_safe(std::string_view text);

class Reporter {
  public:
    // Creates the speech backend at once (create_speech()).
    explicit Reporter(bool speak_all = true);
    // With a backend of the caller's (tests, the simulator).
    explicit Reporter(std::unique_ptr<SpeechBackend> backend, bool speak_all = true);

    // The backend's name.
    std::string backend() const;
    SpeechBackend& speech() { return *sp_; }

    // Prints the text; then, when speak_all, speaks it (interrupting by default).
    void say(std::string_view text, bool interrupt = true);
    // Prints the text only; with none, an empty line.
    void show(std::string_view text = {});
    // With both a standard input and output: says the message and waits for a line of input (end
    // of input ends the wait too). Without either, or when `hold_waits` is false, returns at
    // once.
    void hold(std::string_view message = "Finished. Press Enter to close this window.");

    bool speak_all = true;
    // False in the simulator: the hold says its message but never waits.
    bool hold_waits = true;
    // Hears every line, in order: kind "say" or "show", and the text (the simulator's trace).
    std::function<void(std::string_view kind, std::string_view text)> observer;

  private:
    std::unique_ptr<SpeechBackend> sp_;
};

}  // namespace moravel
