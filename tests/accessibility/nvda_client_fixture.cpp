// A stand-in for the NVDA controller client, written for the tests: the four entry points with
// the client's shapes (wide UTF-16 text in, status out, 0 = success), answers the test sets, and
// a record of the calls in order.
#include <cstdint>
#include <string>

#include "standin_record.h"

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
    moravel::test::append_call(calls, call, text);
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
