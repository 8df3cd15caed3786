/*
 * Fires a level object's trigger statements onto the bus and keeps, for each statement, how many
 * firings and skips it has left. triggers, remaining_ and skips_ are parallel vectors that
 * add_trigger and reset_triggers keep aligned. The index also forms the token used to cancel a
 * statement's delayed message.
 */
#include "core/triggers.h"

#include <algorithm>
#include <cctype>

namespace moravel {

namespace {

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

}  // namespace

TriggerHost::TriggerHost(MessageBus& bus, std::string name, Pair position)
    : bus(bus), name(std::move(name)), position(position) {}

void TriggerHost::add_trigger(const Trigger& trigger) {
    triggers.push_back(trigger);
    // The counters start from the statement's own values, so reset_triggers can restore them from
    // triggers alone.
    remaining_.push_back(trigger.count);
    skips_.push_back(trigger.after_count);
}

void TriggerHost::add_triggers(const std::vector<Trigger>& list) {
    for (const auto& trigger : list) add_trigger(trigger);
}

void TriggerHost::reset_triggers() {
    remaining_.clear();
    skips_.clear();
    for (const auto& trigger : triggers) {
        remaining_.push_back(trigger.count);
        skips_.push_back(trigger.after_count);
    }
}

int TriggerHost::trigger(std::string_view trigger_type) {
    const std::string wanted = upper(trigger_type);
    int fired = 0;
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        const Trigger& statement = triggers[i];
        // Event types compare without regard to case, so "onenter" matches "OnEnter".
        if (upper(statement.trigger_type) != wanted) continue;
        // The firing limit is spent before the skip count is looked at.
        if (auto& remaining = remaining_[i]) {
            if (*remaining <= 0) continue;
            --*remaining;
        }
        // With an after_count of 3, the first two matching events only count it down; the count
        // then stays at 1, and every later event fires.
        if (auto& skip = skips_[i]; skip && *skip > 1) {
            --*skip;
            continue;
        }
        Params params;
        for (const auto& [key, value] : statement.parameters) params[key] = value;
        // senderName and position are written after the statement's keys, so they override keys of
        // the same name.
        params["senderName"] = name;
        params["position"] = position;
        if (bus.trigger_observer) {
            bus.trigger_observer(bus.now, {name, position, statement.trigger_type, statement.raw});
        }
        // A zero or negative delay queues the message for the next drain. A positive one schedules
        // it, tokened by this host, "trigger" and the statement's index.
        if (statement.after_delay > 0.0) {
            bus.post_after(statement.after_delay, statement.notification_name, params,
                           Token{this, "trigger", static_cast<std::int64_t>(i)});
        } else {
            bus.enqueue(statement.notification_name, params);
        }
        ++fired;
    }
    return fired;
}

int TriggerHost::cancel_pending_triggers() {
    std::size_t cancelled = 0;
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        // The same token per index is used here, so this cancels only this host's delayed trigger
        // messages that are still scheduled.
        cancelled += bus.cancel(Token{this, "trigger", static_cast<std::int64_t>(i)});
    }
    return static_cast<int>(cancelled);
}

bool addressed_to(const Params& params, std::string_view name, const std::string& key) {
    const Value* value = param(params, key);
    if (!value) return false;
    auto text = std::get_if<std::string>(value);
    // Only a text value counts, and an empty name never matches.
    return text && !text->empty() && *text == name;
}

}  // namespace moravel
