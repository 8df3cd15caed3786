// A stand-in for NVDA's RPC server, written for the tests: the server stubs widl made from the
// game's own nvda_controller.idl, listening at the endpoint NVDA listens at on this desktop, and
// every call appended as one line to a record file, before the call returns:
//   start, test, speak:TEXT, cancel, braille:TEXT, pid, ssml:TEXT, mark:TEXT
// Code units above ASCII are written \uXXXX. It runs until it is ended.
//
//   nvda_standin_server RECORD ANSWER READY_EVENT
// RECORD: the record file; ANSWER: what testIfRunning answers (0: NVDA runs); READY_EVENT: the
// name of an event set once it listens, or "-" for none (the record's first line, "start", tells
// the same).
//   nvda_standin_server --idle READY_EVENT
// only sets the event and waits, listening nowhere: a process that merely runs under some name.
#include <windows.h>
//
#include <rpc.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "nvda_controller.h"

namespace {

std::wstring record_path;
unsigned long running_answer = 0;

void record(const char* call, const wchar_t* text) {
    std::string line = call;
    if (text != nullptr) {
        line += ':';
        for (; *text != 0; ++text) {
            if (*text < 0x80) {
                line += static_cast<char>(*text);
                continue;
            }
            static const char hex[] = "0123456789ABCDEF";
            line += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) line += hex[(*text >> shift) & 0xF];
        }
    }
    line += '\n';
    HANDLE file = CreateFileW(record_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

// Made the way NVDA makes it: the session number and the thread's desktop.
std::wstring endpoint() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    wchar_t desktop[64] = {};
    GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop,
                              sizeof desktop - sizeof(wchar_t), nullptr);
    return L"NvdaCtlr." + std::to_wstring(session) + L"." + desktop;
}

bool signal_ready(const wchar_t* name) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (ready == nullptr) return false;
    SetEvent(ready);
    CloseHandle(ready);
    return true;
}

}  // namespace

extern "C" {

void* __RPC_USER MIDL_user_allocate(SIZE_T size) {
    return std::malloc(size);
}

void __RPC_USER MIDL_user_free(void* pointer) {
    std::free(pointer);
}

error_status_t nvda_server_testIfRunning(handle_t) {
    record("test", nullptr);
    return running_answer;
}

error_status_t nvda_server_speakText(handle_t, const wchar_t* text) {
    record("speak", text);
    return 0;
}

error_status_t nvda_server_cancelSpeech(handle_t) {
    record("cancel", nullptr);
    return 0;
}

error_status_t nvda_server_brailleMessage(handle_t, const wchar_t* message) {
    record("braille", message);
    return 0;
}

error_status_t nvda_server_getProcessId(handle_t, unsigned long* process_id) {
    record("pid", nullptr);
    *process_id = GetCurrentProcessId();
    return 0;
}

error_status_t nvda_server_speakSsml(handle_t, const wchar_t* ssml, NvdaSymbolLevel, NvdaPriority,
                                     boolean) {
    record("ssml", ssml);
    return 0;
}

error_status_t nvda_server_onSsmlMarkReached(handle_t, const wchar_t* mark) {
    record("mark", mark);
    return 0;
}
}

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count < 3) return 2;
    if (std::wstring(arguments[1]) == L"--idle") {
        if (!signal_ready(arguments[2])) return 3;
        Sleep(INFINITE);
    }
    if (count < 4) return 2;
    record_path = arguments[1];
    running_answer = std::wcstoul(arguments[2], nullptr, 10);
    const wchar_t* ready = arguments[3];

    std::wstring where = endpoint();
    if (RpcServerUseProtseqEpW(reinterpret_cast<RPC_WSTR>(const_cast<wchar_t*>(L"ncalrpc")),
                               RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                               reinterpret_cast<RPC_WSTR>(where.data()), nullptr) != RPC_S_OK) {
        return 4;
    }
    if (RpcServerRegisterIf(nvda_server_NvdaController_v1_1_s_ifspec, nullptr, nullptr) !=
        RPC_S_OK) {
        return 5;
    }
    if (RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE) != RPC_S_OK) return 6;
    record("start", nullptr);
    if (std::wstring(ready) != L"-" && !signal_ready(ready)) return 3;
    Sleep(INFINITE);
    return 0;
}
