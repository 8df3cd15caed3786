#include "support/loopback.h"

#include <cmath>
#include <cstdlib>

#include "util/host.h"
#include "util/paths.h"

namespace moravel::test {

namespace {

// OpenAL Soft reads its generated configuration once per process from the temporary folder;
// giving every test process a temporary folder of its own keeps parallel test processes from
// rewriting each other's file. No sound card here: the null driver stands in for the device.
struct AudioProcess {
    AudioProcess() {
        set_env("ALSOFT_DRIVERS", "null");
        try {
            folder = make_unique_folder(std::filesystem::temp_directory_path(), "moravel-audio-");
        } catch (const std::filesystem::filesystem_error&) {
            return;
        }
        // The system's temporary folder comes from TMPDIR on POSIX systems and from TMP on
        // Windows.
        set_env("TMPDIR", folder.string());
        if constexpr (HOST_PLATFORM == Platform::windows) set_env("TMP", folder.string());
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
