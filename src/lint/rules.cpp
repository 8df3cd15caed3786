/*
 * Answers the checker's questions about message receipt and turns statements into text for
 * findings. `addressing_of` looks up a fixed table of which parameter names the receiving agent,
 * or whether the sender itself is the receiver. `in_vocabulary` and `short_message` compare and
 * display names against the engine's vocabulary. `malformed_reason` splits the raw statement on
 * ':', then ';', then '=' to find which piece failed to read. `is_monster` and `sender_name`
 * classify hosts by role.
 */
#include "lint/rules.h"

#include <array>

#include "entities/monster.h"
#include "entities/player.h"

namespace moravel {

namespace {

// Receivers compare these keys with their own names (addressed_to); the route messages act
// only on the agent whose own statement sent them.
const std::array<Addressing, 8> ADDRESSING = {{
    {KTX_MESSAGE_ActivateAgentWithName, "name"},
    {KTX_MESSAGE_DeactivateAgentWithName, "name"},
    {KTX_MESSAGE_ChangeSoundListOnAgentWithName, "name"},
    {KTX_MESSAGE_MoveObjectToPositionWithName, "name"},
    {KTX_MESSAGE_PlaySpatialSoundOnAgentWithName, "agentName"},
    {KTX_MESSAGE_AlertEnemyWithName, "name", false, true},
    {KTX_MESSAGE_FollowPathWithName, "senderName", true},
    {KTX_MESSAGE_StopFollowingPath, "senderName", true},
}};

// Keeps empty pieces, so n separators always give n+1 pieces: "a;;b" on ';' gives "a", "", "b",
// and "" gives one empty piece. The views point into `text`, so its storage must outlive the
// result.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

// Linear scan of the eight-entry table; the returned pointer refers to static storage and stays
// valid for the program's lifetime.
const Addressing* addressing_of(std::string_view message) {
    for (const Addressing& rule : ADDRESSING) {
        if (rule.message == message) return &rule;
    }
    return nullptr;
}

bool in_vocabulary(std::string_view message) {
    for (const MessageInfo& info : message_vocabulary()) {
        if (info.name == message) return true;
    }
    return false;
}

std::string short_message(std::string_view message) {
    // Strips the prefix at most once and only at the start; names without it are returned
    // unchanged.
    if (message.starts_with(SCRIPT_PREFIX)) message.remove_prefix(SCRIPT_PREFIX.size());
    return std::string(message);
}

std::string statement_text(const Trigger& trigger) {
    return trigger.trigger_type + " \"" + trigger.raw + "\"";
}

std::string malformed_reason(const Trigger& trigger) {
    std::vector<std::string_view> pieces = split_at(trigger.raw, ':');
    // "A:b:c" splits into three pieces, so it takes this branch.
    if (pieces.size() > 2) {
        return "has more than one ':', so its whole text becomes the message name and nothing "
               "receives it";
    }
    std::string bad;
    // With no ':' an empty string is split, which yields one empty pair and so reports "an empty
    // pair". For "Marker:tag=touched;x;a=b=c", "x" gives one piece and "a=b=c" gives three, so
    // both are listed: "'x', 'a=b=c'".
    for (std::string_view pair : split_at(pieces.size() == 2 ? pieces[1] : "", ';')) {
        if (split_at(pair, '=').size() == 2) continue;
        bad += (bad.empty() ? "" : ", ") +
               (pair.empty() ? std::string("an empty pair") : "'" + std::string(pair) + "'");
    }
    return "cannot read " + bad +
           " (pairs are key=value, separated by ';'); the message is sent without it";
}

bool is_monster(const Host& host) {
    // The role test comes first, so the agent pointer is only cast for agent hosts; any other
    // dynamic type gives false.
    return host.role == HostRole::agent && dynamic_cast<const Monster*>(host.agent.get());
}

// The Room sends under the level's name and the player under a fixed constant; every other host
// sends under its own name.
std::string sender_name(const LevelFacts& facts, const Host& host) {
    if (host.role == HostRole::room) return facts.data.name;
    if (host.role == HostRole::player) return std::string(Player::PLAYER_NAME);
    return host.name();
}

}  // namespace moravel
