/*
 * Implements the two clocks. SystemClock reads SDL's counter and paces frames with millisecond
 * sleeps. VirtualClock moves only through tick, wait and advance_to, and it reports each move to
 * on_advance.
 */
#include "util/clock.h"

#include <SDL.h>

#include <algorithm>

namespace moravel {

double SystemClock::now() {
    static const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    return static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
}

void SystemClock::tick(double rate) {
    // The frame length is truncated to whole milliseconds, so rate 120 gives 8 ms. A rate of zero
    // or below gives no pacing.
    const std::uint64_t frame_ms = rate > 0.0 ? static_cast<std::uint64_t>(1000.0 / rate) : 0;
    std::uint64_t now_ms = SDL_GetTicks64();
    if (ticked_) {
        const std::uint64_t elapsed = now_ms - last_tick_ms_;
        if (elapsed < frame_ms) {
            SDL_Delay(static_cast<Uint32>(frame_ms - elapsed));
            now_ms = SDL_GetTicks64();
        }
        last_frame_ms_ = now_ms - last_tick_ms_;
    }
    last_tick_ms_ = now_ms;
    ticked_ = true;
}

void SystemClock::wait(double seconds) {
    if (seconds > 0.0) SDL_Delay(static_cast<Uint32>(seconds * 1000.0 + 0.5));
}

void VirtualClock::tick(double rate) {
    const double frame = rate > 0.0 ? 1.0 / rate : 0.0;
    if (ticked_) {
        // If more than 1/rate has already passed, the clock stays where it is and is never moved
        // back.
        advance_to(std::max(now_, last_tick_ + frame));
        last_frame_ = now_ - last_tick_;
    }
    last_tick_ = now_;
    ticked_ = true;
}

void VirtualClock::advance_to(double time) {
    // A target at or before now does nothing and does not call on_advance.
    if (time <= now_) return;
    const double from = now_;
    now_ = time;
    if (on_advance) on_advance(from, time);
}

}  // namespace moravel
