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

  private:
    std::filesystem::path runtime_;
    std::filesystem::path log_;
    ChildProcess server_;
    bool started_ = false;
};

}  // namespace moravel::test
