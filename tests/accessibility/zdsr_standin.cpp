// A stand-in for Zhengdu's API library (ZDSRAPI_x64.dll), written for the tests: its four entry
// points with the library's shapes, answers the test sets, and a record of the calls in order.
// Code units above ASCII are written \uXXXX.
#include <windows.h>

#include <string>

#include "standin_record.h"

namespace {

int init_answer = 0;
int speak_state = 4;  // the reader runs and is silent
std::string calls;

void record(const std::string& call, const wchar_t* text = nullptr) {
    moravel::test::append_call(calls, call, text);
}

}  // namespace

extern "C" {

__declspec(dllexport) int WINAPI
    InitTTS(int channel, const wchar_t* channel_name, bool key_interrupts) {
    record("init:" + std::to_string(channel) + (channel_name == nullptr ? ",null" : ",named") +
           (key_interrupts ? ",keys" : ",no keys"));
    return init_answer;
}

__declspec(dllexport) int WINAPI Speak(const wchar_t* text, BOOL interrupt) {
    record(interrupt ? "speak now" : "speak", text);
    return 0;
}

__declspec(dllexport) int WINAPI GetSpeakState() {
    return speak_state;
}

__declspec(dllexport) void WINAPI StopSpeak() {
    record("stop");
}

// The test's controls.
__declspec(dllexport) void fixture_set(int init, int state) {
    init_answer = init;
    speak_state = state;
}

__declspec(dllexport) const char* fixture_calls() {
    return calls.c_str();
}

__declspec(dllexport) void fixture_clear() {
    calls.clear();
}
}
