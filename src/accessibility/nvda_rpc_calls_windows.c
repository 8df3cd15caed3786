/*
 * The game's calls into NVDA's controller interface, each inside a structured-exception handler.
 * A call to an NVDA that is not running (or quit mid-call) does not return an error: the RPC
 * runtime raises an exception, and without a handler the game would die. GCC cannot compile
 * __try/__except, so this file, with the stubs widl makes from nvda_controller.idl, is compiled
 * by clang for the MinGW target (see cmake/windows_speech.cmake); the rest of the backend is C++
 * in nvda_rpc_windows.cpp and sees only nvda_rpc_call.
 */
#include <windows.h>
/* */
#include <rpc.h>
#include <stdlib.h>

#include "nvda_controller.h"
#include "nvda_rpc_calls_windows.h"

/* The stubs' allocator: nothing the game calls returns memory, but the stub descriptor names it. */
void* __RPC_USER MIDL_user_allocate(SIZE_T size) {
    return malloc(size);
}

void __RPC_USER MIDL_user_free(void* pointer) {
    free(pointer);
}

/* Only the RPC runtime's own failures are caught: an access violation or a stack overflow is a
   fault in the game, which must reach the crash handler as it would anywhere else. */
static int rpc_failure_only(unsigned long code) {
    return I_RpcExceptionFilter(code);
}

unsigned long nvda_rpc_call(void* binding, enum NvdaRpcProcedure procedure, const wchar_t* text,
                            unsigned long* answer) {
    /* Written by the filter, read after the handler ran. */
    volatile unsigned long failure = 0;
    error_status_t result = 0;
    __try {
        switch (procedure) {
            case NVDA_RPC_TEST_IF_RUNNING:
                result = nvda_client_testIfRunning((handle_t)binding);
                break;
            case NVDA_RPC_SPEAK_TEXT:
                result = nvda_client_speakText((handle_t)binding, text);
                break;
            case NVDA_RPC_CANCEL_SPEECH:
                result = nvda_client_cancelSpeech((handle_t)binding);
                break;
            case NVDA_RPC_BRAILLE_MESSAGE:
                result = nvda_client_brailleMessage((handle_t)binding, text);
                break;
            case NVDA_RPC_SPEAK_SSML_WHOLE:
                result = nvda_client_speakSsml((handle_t)binding, text, NVDA_SYMBOLS_UNCHANGED,
                                               NVDA_PRIORITY_NORMAL, 0);
                break;
        }
    } __except (rpc_failure_only(failure = GetExceptionCode())) {
    }
    if (failure == 0) *answer = result;
    return failure;
}
