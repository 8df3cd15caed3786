#include "support/loopback.h"

#include <cmath>

#include "util/paths.h"

namespace moravel::test {

LoopbackEngine::LoopbackEngine() {
    set_writable_root(root_.path());
    AudioEngineOptions options;
    options.hrtf_dir = std::filesystem::path(MORAVEL_BUILD_DIR) / "hrtf";
    options.audio_config = root_.path() / "config" / "audio.json";
    std::filesystem::create_directories(root_.path() / "config");
    engine_ = std::make_unique<AudioEngine>(options);
    engine_->open(/*hrtf_required=*/true, /*loopback=*/true);
}

LoopbackEngine::~LoopbackEngine() {
    engine_->close();
    set_writable_root(std::nullopt);
}

std::vector<float> LoopbackEngine::render_seconds(double seconds) {
    return engine_->render(static_cast<int>(std::lround(seconds * engine_->sample_rate())));
}

}  // namespace moravel::test
