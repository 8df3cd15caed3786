#include "support/loopback.h"

#include <cmath>
#include <cstdlib>

#include "util/paths.h"

namespace moravel::test {

namespace {

// OpenAL Soft reads its generated configuration once per process from the temporary folder;
// giving every test process a temporary folder of its own keeps parallel test processes from
// rewriting each other's file. No sound card here: the null driver stands in for the device.
struct AudioProcess {
    AudioProcess() {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "moravel-audio-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
            ::setenv("TMPDIR", pattern.c_str(), 1);
        }
    }
    ~AudioProcess() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

}  // namespace

void isolate_audio_process() {
    static AudioProcess process;
}

LoopbackEngine::LoopbackEngine() {
    isolate_audio_process();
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
