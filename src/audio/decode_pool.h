// Decoding many files at once on worker threads, for a level's cold load. Only FFmpeg runs on the
// workers: no OpenAL call, no random draw, nothing of the game's. The caller waits for them all.
#pragma once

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

// Each job's audio, in job order; nothing for a file that failed, whose error is left for the
// caller to meet again when it decodes that file itself. One worker decodes on this thread.
std::vector<std::optional<Pcm>> decode_all(std::span<const DecodeJob> jobs, unsigned threads,
                                           std::string_view mono_policy);

}  // namespace moravel
