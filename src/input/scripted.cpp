/*
 * Plays a time-ordered script of input against a VirtualClock. Entries sit sorted in entries_,
 * with next_ marking the first not yet delivered or dropped; poll emits every entry due, running
 * keys and buttons through the bindings at that moment and recording holds per source. capture_key
 * and capture_button consume entries themselves and move the clock to each one, so entries a
 * capture passes over are never polled. turn_rate reads the stick entries anew on each call.
 */
#include "input/scripted.h"

#include <algorithm>

#include "input/gamepad.h"
#include "util/clock.h"
#include "util/language.h"

namespace moravel {

// The own maps are declared before the references, so a reference bound to one points at a
// constructed member; maps given are borrowed.
ScriptedInput::ScriptedInput(VirtualClock& clock, const KeyMap* keymap, const PadMap* padmap)
    : clock_(clock),
      keymap_(keymap != nullptr ? *keymap : own_keymap_),
      padmap_(padmap != nullptr ? *padmap : own_padmap_) {}

// The search starts at next_, so a new entry never goes before one already delivered: at 1.0 with
// 1.0 and 2.0 pending it lands between them; with a time already past it lands at next_ and comes
// out at the next poll.
ScriptedInput& ScriptedInput::add(Entry entry) {
    // After every entry at or before the new one's time, so equal times keep insertion order.
    const auto at = std::upper_bound(
        entries_.begin() + static_cast<std::ptrdiff_t>(next_), entries_.end(), entry.time,
        [](double time, const Entry& other) { return time < other.time; });
    entries_.insert(at, std::move(entry));
    return *this;
}

ScriptedInput& ScriptedInput::key(double time, std::string_view name, std::string_view phase) {
    return add({time, Kind::KEY, std::string(name), std::string(phase)});
}

ScriptedInput& ScriptedInput::tap(double time, std::string_view name, double hold) {
    key(time, name, "down");
    return key(time + hold, name, "up");
}

ScriptedInput& ScriptedInput::button(double time, std::string_view name, std::string_view phase) {
    return add({time, Kind::BUTTON, std::string(name), std::string(phase)});
}

ScriptedInput& ScriptedInput::press_button(double time, std::string_view name, double hold) {
    button(time, name, "down");
    return button(time + hold, name, "up");
}

ScriptedInput& ScriptedInput::action(double time, Action action, std::string_view phase) {
    return add({time, Kind::ACTION, {}, std::string(phase), 0.0, action});
}

ScriptedInput& ScriptedInput::stick(double time, double rate) {
    return add({time, Kind::STICK, {}, {}, std::clamp(rate, -1.0, 1.0)});
}

ScriptedInput& ScriptedInput::quit(double time) {
    return add({time, Kind::QUIT, {}, {}});
}

void ScriptedInput::connect_pad(std::string name, bool recognised) {
    pad_ = Pad{std::move(name), recognised};
}

// The bindings are read when the entry is delivered, not when it was added, so a rebinding changes
// entries already scheduled. Stick and quit entries give no actions.
std::vector<Action> ScriptedInput::actions_of(const Entry& entry) const {
    switch (entry.kind) {
        case Kind::KEY:
            return keymap_.actions_for(entry.name);
        case Kind::BUTTON:
            return padmap_.actions_for(entry.name);
        case Kind::ACTION:
            return {entry.action};
        default:
            return {};
    }
}

void ScriptedInput::emit(const Entry& entry, double stamp, std::vector<InputEvent>& out) {
    if (entry.kind == Kind::QUIT) {
        quit_ = true;
        return;
    }
    if (entry.kind == Kind::BUTTON && !pad_connected()) return;
    // Any phase other than "down" counts as a release.
    const bool down = entry.phase == "down";
    auto& held = entry.kind == Kind::BUTTON ? held_buttons_ : held_keys_;
    add_events(actions_of(entry), down, stamp, held, out);
}

std::vector<InputEvent> ScriptedInput::poll() {
    std::vector<InputEvent> out;
    // After close nothing is delivered and the cursor stays put.
    if (closed_) return out;
    const double now = clock_.now();
    while (next_ < entries_.size() && entries_[next_].time <= now) {
        // Every event gets the clock's current reading, not its entry's time: an entry at 1.0
        // polled at 1.3 is stamped 1.3.
        emit(entries_[next_], now, out);
        ++next_;
    }
    return out;
}

bool ScriptedInput::is_held(Action action) const {
    return held_keys_.contains(action) || held_buttons_.contains(action);
}

double ScriptedInput::turn_rate() const {
    if (!pad_connected()) return 0.0;
    double rate = 0.0;
    const double now = clock_.now();
    // Scans from the first entry, delivered or not, and keeps the last stick due: with sticks at
    // 1.0 (0.5) and 2.0 (-1), now 1.5 gives 0.5, now 2.5 gives -1, before 1.0 it is 0.
    for (const Entry& entry : entries_) {
        if (entry.time > now) break;
        if (entry.kind == Kind::STICK) rate = entry.rate;
    }
    return rate;
}

// A close asked for just before the capture still counts.
bool ScriptedInput::drop_due() {
    const double now = clock_.now();
    bool closed = false;
    // Due entries are skipped unemitted, so their presses and releases never touch the held sets.
    for (; next_ < entries_.size() && entries_[next_].time <= now; ++next_) {
        if (entries_[next_].kind == Kind::QUIT) closed = quit_ = true;
    }
    return closed;
}

// Waits on the clock through the entries due before the deadline; `accept` answers each one:
// a name to return, an empty text to return nothing, or no answer to drop it and go on.
template <typename Accept>
std::optional<std::string> ScriptedInput::capture(double timeout, Accept accept) {
    if (closed_ || drop_due()) return std::nullopt;
    const double deadline = clock_.now() + std::max(timeout, 0.0);
    while (next_ < entries_.size() && entries_[next_].time <= deadline) {
        // Each entry looked at is consumed whatever accept says, so a rejected key is gone for
        // poll too.
        const Entry entry = entries_[next_++];
        clock_.advance_to(entry.time);
        if (entry.kind == Kind::QUIT) {
            quit_ = true;
            return std::nullopt;
        }
        if (auto answer = accept(entry)) {
            if (answer->empty()) return std::nullopt;
            return answer;
        }
    }
    // Nothing taken: the clock ends at the deadline, 15 for a 10-second wait begun at 5.
    clock_.advance_to(deadline);
    return std::nullopt;
}

std::optional<std::string> ScriptedInput::capture_key(double timeout) {
    return capture(timeout, [](const Entry& entry) -> std::optional<std::string> {
        if (entry.kind != Kind::KEY || entry.phase != "down") return std::nullopt;
        // Key-ups and every other kind are passed over; Escape cancels.
        return entry.name == "escape" ? std::string() : entry.name;
    });
}

std::optional<std::string> ScriptedInput::capture_button(double timeout) {
    return capture(timeout, [this](const Entry& entry) -> std::optional<std::string> {
        if (entry.phase != "down") return std::nullopt;
        if (entry.kind == Kind::KEY && entry.name == "escape") return std::string();
        // Button-downs count only with a connected pad; other keys are passed over.
        if (entry.kind == Kind::BUTTON && pad_connected()) return entry.name;
        return std::nullopt;
    });
}

std::string ScriptedInput::pad_name() const {
    return pad_connected() ? pad_->name : std::string();
}

// Composed as the controller reader composes it for a real pad.
std::string ScriptedInput::pad_description() const {
    // With no pad the NO_CONTROLLER text is translated; otherwise describe_pad is given this
    // input's padmap.
    if (!pad_connected()) return tr(NO_CONTROLLER);
    return describe_pad(pad_->name, pad_->recognised, padmap_);
}

}  // namespace moravel
