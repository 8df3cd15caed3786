// A speech-dispatcher daemon of a test's own: its socket, settings, home and log all in the
// test's temporary folder, its output module the dummy one playing into ALSA's null device, or a
// stand-in synthesizer with voices of the test's. What arrived is read from the daemon's own log,
// and what the stand-in was asked to say from its record. The daemon is stopped and reaped on
// every path.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace moravel::test {

class SpeechDaemon {
  public:
    explicit SpeechDaemon(const std::filesystem::path& root);
    // With a stand-in synthesizer offering `voices` (speech-dispatcher's generic module running a
    // command that only writes down the voice, rate and text of each message); its default voice
    // is STANDIN_DEFAULT_VOICE, which it does not list.
    SpeechDaemon(const std::filesystem::path& root, const std::vector<std::string>& voices);
    ~SpeechDaemon() { stop(); }
    SpeechDaemon(const SpeechDaemon&) = delete;
    SpeechDaemon& operator=(const SpeechDaemon&) = delete;

    // Starts the daemon (again); ready() tells when it listens.
    void start();
    // Ends the daemon (SIGTERM, SIGKILL after 3 s) and reaps it.
    void stop();
    // Started and listening on its socket (within 10 s).
    ::testing::AssertionResult ready();

    std::string address() const { return "unix_socket:" + socket_.string(); }
    std::string log() const;
    // The texts queued so far, in order, with their priority: "text/3".
    std::vector<std::string> queued() const;
    // Waits (at most 5 s) until `count` texts were queued.
    std::vector<std::string> queued_at_least(size_t count) const;
    // What the stand-in synthesizer said so far, in order: "VOICE|RATE|TEXT", the rate on
    // speech-dispatcher's scale (-100 to 100).
    std::vector<std::string> synthesized() const;
    // Waits (at most 5 s) until it said `count` messages.
    std::vector<std::string> synthesized_at_least(size_t count) const;
    // Waits (at most 5 s) until it said `line` ("VOICE|RATE|TEXT"); whether it did.
    bool wait_for_synthesized(const std::string& line) const;

    static constexpr const char* STANDIN_DEFAULT_VOICE = "standin-default";

  private:
    void write_standin(const std::filesystem::path& file, const std::vector<std::string>& voices);

    std::filesystem::path root_;
    std::filesystem::path socket_;
    std::filesystem::path log_dir_;
    pid_t pid_ = -1;
    int spawn_error_ = 0;
    size_t starts_before_ = 0;
};

}  // namespace moravel::test
