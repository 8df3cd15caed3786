// Time as the program reads it, behind one small seam: the monotonic performance counter that
// stamps input events and runs the level clock, the frame clock that paces frames (120 a second)
// and menus (60 a second), and plain waits. The game uses SystemClock (SDL's counter, ticks and
// delays); tests and the simulator use VirtualClock, on which waits take no wall time and every
// moment is exact. All times are seconds.
#pragma once

#include <cstdint>
#include <functional>

namespace moravel {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds on the monotonic counter; only differences mean anything.
    virtual double now() = 0;
    // The frame clock: sleeps whatever is left of 1/rate seconds since the previous tick, then
    // records the time since the previous tick as the last frame time.
    virtual void tick(double rate) = 0;
    // Seconds, in whole milliseconds on the system clock; 0 before the first tick.
    virtual double last_frame_time() const = 0;
    // A plain sleep. Input that arrives meanwhile waits in the queue.
    virtual void wait(double seconds) = 0;
};

// The real clock: SDL's high-resolution counter for now(), its millisecond ticks and delays for
// the frame clock and waits. Needs no SDL subsystem to be initialised.
class SystemClock final : public Clock {
  public:
    double now() override;
    void tick(double rate) override;
    double last_frame_time() const override { return last_frame_ms_ / 1000.0; }
    void wait(double seconds) override;

  private:
    std::uint64_t last_tick_ms_ = 0;
    bool ticked_ = false;
    std::uint64_t last_frame_ms_ = 0;
};

// A clock that moves only when told: waits and ticks advance it at once. A tick at a rate moves
// to exactly 1/rate seconds after the previous tick (or now, if that has passed) and records
// the exact interval. `on_advance` hears every move, so a simulation can render the audio of
// the time that passed.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(double start = 0.0) : now_(start) {}

    double now() override { return now_; }
    void tick(double rate) override;
    double last_frame_time() const override { return last_frame_; }
    void wait(double seconds) override { advance_to(now_ + (seconds > 0.0 ? seconds : 0.0)); }

    // Moves the clock forward to `time` (never back).
    void advance_to(double time);

    std::function<void(double from, double to)> on_advance;

  private:
    double now_;
    double last_tick_ = 0.0;
    bool ticked_ = false;
    double last_frame_ = 0.0;
};

}  // namespace moravel
