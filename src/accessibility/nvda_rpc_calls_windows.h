/* The one entry of the guarded NVDA calls (nvda_rpc_calls_windows.c, compiled as C by clang),
   shared with the C++ backend. */
#pragma once

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum NvdaRpcProcedure {
    NVDA_RPC_TEST_IF_RUNNING,
    NVDA_RPC_SPEAK_TEXT,
    NVDA_RPC_CANCEL_SPEECH,
    NVDA_RPC_BRAILLE_MESSAGE,
    /* speakSsml, waiting until NVDA has spoken the text (NVDA 2024.1 on; an older NVDA answers
       with a failure). Blocks: called on a thread of its own. */
    NVDA_RPC_SPEAK_SSML_WHOLE
};

/* Calls one procedure of NVDA's controller interface on `binding` (an RPC binding handle).
   0 when NVDA answered, its answer (0 = done) then in *answer; otherwise the RPC runtime's
   failure code (1722: no server at the endpoint) and *answer untouched. `text` is UTF-16, for
   speakText, brailleMessage and speakSsml only. Never raises. */
unsigned long nvda_rpc_call(void* binding, enum NvdaRpcProcedure procedure, const wchar_t* text,
                            unsigned long* answer);

#ifdef __cplusplus
}
#endif
