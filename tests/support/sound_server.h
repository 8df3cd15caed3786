// A PulseAudio server of a test's own: its runtime folder, socket and null sink "first" in the
// test's temporary folder, so OpenAL Soft's pulse backend can play into it and a test can take
// the sink away (headphones unplugged) and give another. Stopped and reaped on every path.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/x11_harness.h"

namespace moravel::test {

class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(const std::filesystem::path& root);

    std::string socket() const { return (runtime_ / "pulse" / "native").string(); }
    const std::filesystem::path& runtime() const { return runtime_; }

    // Listening and answering (within 10 s).
    ::testing::AssertionResult ready();
    // One pactl command against this server, ended after 5 s at most.
    bool pactl(const std::vector<std::string>& arguments);
    std::string log() const;
    // What `sink` plays, recorded from its monitor while `during` runs: stereo floats at 44.1 kHz.
    template <typename During>
    std::vector<float> record(const std::string& sink, const std::filesystem::path& file,
                              During during) {
        ChildProcess recorder;
        start_recording(recorder, sink, file);
        during();
        recorder.stop();
        return read_recording(file);
    }

  private:
    void start_recording(ChildProcess& recorder, const std::string& sink,
                         const std::filesystem::path& file);
    static std::vector<float> read_recording(const std::filesystem::path& file);

    std::filesystem::path runtime_;
    std::filesystem::path log_;
    ChildProcess server_;
    bool started_ = false;
};

}  // namespace moravel::test
