// An audio engine opened in loopback mode (rendering into memory, HRTF required, our data
// set), with its configuration and the run's writable root in a temporary folder.
#pragma once

#include <memory>

#include "audio/engine.h"
#include "support/temp_dir.h"

namespace moravel::test {

// Gives this test process a temporary folder of its own (OpenAL Soft reads its generated
// configuration from there, once per process) and the null driver; idempotent.
void isolate_audio_process();

class LoopbackEngine {
  public:
    LoopbackEngine();
    ~LoopbackEngine();
    AudioEngine& operator*() { return *engine_; }
    AudioEngine* operator->() { return engine_.get(); }
    AudioEngine& engine() { return *engine_; }
    // The writable root of this run (its config folder holds audio.json, progress.json).
    const std::filesystem::path& root() const { return root_.path(); }
    // Renders `seconds` of the mix, in whole frames.
    std::vector<float> render_seconds(double seconds);

  private:
    TempDir root_;
    std::unique_ptr<AudioEngine> engine_;
};

}  // namespace moravel::test
