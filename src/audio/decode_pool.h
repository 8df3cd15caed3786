// Decoding many files at once on worker threads: a level's audio before it is built, and the
// audio of every buffer again after the output device changed. Only FFmpeg runs on the workers:
// no OpenAL call, no random draw, nothing of the game's. The caller waits for them all (or, for a
// device change, runs the whole of it on a thread of its own and asks between frames).
#pragma once

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/loader.h"

namespace moravel {

struct DecodeJob {
    std::string path;
    bool mono = false;
};

// The workers to use for `jobs` files when asked for `threads` (0: one per core); at least one.
unsigned decode_workers(unsigned threads, std::size_t jobs);

// One job's outcome: the audio, or the error decoding it raised (DecodeError, with its message).
struct Decoded {
    std::optional<Pcm> pcm;
    std::exception_ptr error;
};

// Each job's outcome, in job order. One worker decodes on this thread.
std::vector<Decoded> decode_all(std::span<const DecodeJob> jobs, unsigned threads,
                                std::string_view mono_policy);

}  // namespace moravel
