// The checker's knowledge of how the engine receives messages: who a message addresses, which
// events each kind of object ever fires, and how statements are written back for designers.
// Internal to the checker; every message name comes from the engine's vocabulary.
#pragma once

#include <string>
#include <string_view>

#include "core/triggers.h"
#include "lint/facts.h"

namespace moravel {

// How the receivers of a script message decide that it is theirs.
struct Addressing {
    std::string_view message;
    std::string key;             // the parameter holding the agent's name
    bool by_sender = false;      // the agent's own statement: senderName is the sender's name
    bool monsters_only = false;  // only monsters receive it
};

// The rule for this message, or null when it addresses no agent.
const Addressing* addressing_of(std::string_view message);

// True when the engine's vocabulary has this message.
bool in_vocabulary(std::string_view message);
// The message name as designers write it, without the script prefix.
std::string short_message(std::string_view message);
// `OnCollide "Marker:tag=touched"`
std::string statement_text(const Trigger& trigger);
// What did not read in a malformed statement.
std::string malformed_reason(const Trigger& trigger);

bool is_monster(const Host& host);
// The name a host's statements carry as senderName: the level's own for the Room.
std::string sender_name(const LevelFacts& facts, const Host& host);

}  // namespace moravel
