// Linux and macOS: none of the Windows screen readers exists here, so each of their kinds fails at
// creation and the search goes on to the next.
#include "accessibility/screen_readers.h"
#include "accessibility/speech.h"

namespace moravel {

namespace fs = std::filesystem;

std::u16string nvda_desktop_namespace() {
    return {};
}

std::unique_ptr<SpeechBackend> create_nvda_rpc_speech() {
    throw SpeechUnavailable("NVDA runs only on Windows");
}

std::unique_ptr<SpeechBackend> create_jaws_speech() {
    throw SpeechUnavailable("JAWS runs only on Windows");
}

std::optional<fs::path> zdsr_reader_folder() {
    return std::nullopt;
}

std::unique_ptr<SpeechBackend> create_zdsr_speech(const fs::path&) {
    throw SpeechUnavailable("Zhengdu runs only on Windows");
}

std::unique_ptr<SpeechBackend> create_zdsr_speech(SpeechStart) {
    throw SpeechUnavailable("Zhengdu runs only on Windows");
}

std::unique_ptr<UiaNotifier> system_uia_notifier() {
    return nullptr;
}

bool system_screen_reader_flag() {
    return false;
}

std::unique_ptr<SpeechBackend> create_sapi_speech() {
    throw SpeechUnavailable("SAPI exists only on Windows");
}

}  // namespace moravel
