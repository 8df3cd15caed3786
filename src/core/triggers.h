// Triggers that level objects carry, and the host that fires them onto the bus.
// A fired statement is never delivered inline: it is queued for the next drain, or
// scheduled on the level clock (seconds) when it has a delay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"

namespace moravel {

// One trigger statement of level data, as read from a map export.
struct Trigger {
    std::string trigger_type;                 // event type as written ("OnEnter", ...)
    std::string notification_name;            // full message name, always "KTX_MESSAGE_..."
    TextMap parameters;                       // the statement's own keys, all text
    std::optional<std::int64_t> count;        // fires at most this often; absent: no limit
    std::optional<std::int64_t> after_count;  // silent for the first N - 1 matching events
    double after_delay = 0.0;                 // seconds; 0 when not given
    std::string raw;                          // the statement as read (trimmed)
    bool malformed = false;
};

class TriggerHost {
  public:
    explicit TriggerHost(MessageBus& bus, std::string name = "", Pair position = {});
    virtual ~TriggerHost() = default;
    TriggerHost(const TriggerHost&) = delete;
    TriggerHost& operator=(const TriggerHost&) = delete;

    void add_trigger(const Trigger& trigger);
    void add_triggers(const std::vector<Trigger>& triggers);
    void reset_triggers();
    // Fires every trigger of this event type (any case); returns how many fired.
    int trigger(std::string_view trigger_type);
    int cancel_pending_triggers();

    MessageBus& bus;
    std::string name;
    Pair position;
    std::vector<Trigger> triggers;

  private:
    std::vector<std::optional<std::int64_t>> remaining_;
    std::vector<std::optional<std::int64_t>> skips_;
};

// True when `params` holds a non-empty text under `key` equal to `name`.
bool addressed_to(const Params& params, std::string_view name, const std::string& key = "name");

}  // namespace moravel
