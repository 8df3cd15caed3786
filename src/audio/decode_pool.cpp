#include "audio/decode_pool.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

namespace moravel {

unsigned decode_workers(unsigned threads, std::size_t jobs) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, threads));
}

std::vector<Decoded> decode_all(std::span<const DecodeJob> jobs, unsigned threads,
                                std::string_view mono_policy) {
    std::vector<Decoded> results(jobs.size());
    std::atomic<std::size_t> next{0};
    const std::string policy(mono_policy);
    // Each slot is written by the one worker that took its index, and read after the join.
    auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            try {
                results[i].pcm = decode(jobs[i].path, jobs[i].mono, policy);
            } catch (...) {
                // Kept whole, to be raised where the sound is made, as a decode there would.
                results[i].error = std::current_exception();
            }
        }
    };
    const unsigned workers = decode_workers(threads, jobs.size());
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    try {
        for (unsigned i = 1; i < workers; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: those that started, and this one, do the work.
    }
    work();
    helpers.clear();  // joins every worker before the results are handed over
    return results;
}

}  // namespace moravel
