// A stand-in for the NVDA controller client, written for the tests: the four entry points with
// the client's shapes (wide UTF-16 text in, status out, 0 = success), answers the test sets, and
// a record of the calls in order.
#include <cstdint>
#include <string>

#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

unsigned long running_status = 0;
unsigned long call_status = 0;
std::string calls;

void record(const char* call, const char16_t* text) {
    if (!calls.empty()) calls += '|';
    calls += call;
    if (text == nullptr) return;
    calls += ':';
    // Code units above ASCII are written as \u followed by four hex digits.
    for (; *text != 0; ++text) {
        if (*text < 0x80) {
            calls += static_cast<char>(*text);
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        calls += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) calls += hex[(*text >> shift) & 0xF];
    }
}

}  // namespace

extern "C" {

FIXTURE_EXPORT unsigned long nvdaController_testIfRunning() {
    record("test", nullptr);
    return running_status;
}

FIXTURE_EXPORT unsigned long nvdaController_speakText(const char16_t* text) {
    record("speak", text);
    return call_status;
}

FIXTURE_EXPORT unsigned long nvdaController_cancelSpeech() {
    record("cancel", nullptr);
    return call_status;
}

FIXTURE_EXPORT unsigned long nvdaController_brailleMessage(const char16_t* text) {
    record("braille", text);
    return call_status;
}

// The test's controls.
FIXTURE_EXPORT void fixture_set(unsigned long running, unsigned long status) {
    running_status = running;
    call_status = status;
}

FIXTURE_EXPORT const char* fixture_calls() {
    return calls.c_str();
}

FIXTURE_EXPORT void fixture_clear() {
    calls.clear();
}
}
