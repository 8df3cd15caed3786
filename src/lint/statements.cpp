// Statement checks: what the grammar cannot read, messages outside the vocabulary, statements
// addressed to agents or routes the level lacks, and levels named that do not exist.
#include <algorithm>
#include <cctype>

#include "lint/facts.h"
#include "lint/rules.h"
#include "util/text.h"

namespace moravel {

namespace {

// Edit distance, for suggesting the name a designer probably meant.
std::size_t distance(std::string_view a, std::string_view b) {
    // Single-row Levenshtein: after row i, row[j] is the distance between the first i characters
    // of a and the first j of b. `diagonal` keeps the previous row's row[j-1]. For "cat" and "cut"
    // the result is 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            std::size_t change = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            // These are deletion, insertion and substitution, in that order.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string suggestion(std::string_view wrong, const std::vector<std::string>& candidates) {
    std::string best;
    // A candidate must come in strictly under this bound. Names under 16 characters allow up to 3
    // edits; a 20-character name gives max(3, 5) + 1 = 6 and so allows up to 5.
    std::size_t best_distance = std::max<std::size_t>(3, wrong.size() / 4) + 1;
    for (const std::string& candidate : candidates) {
        // A case-only difference counts as distance 0, so it beats any other candidate. Ties keep
        // the earlier candidate because the comparison is strict.
        std::size_t d = lower_text(candidate) == lower_text(wrong) ? 0 : distance(candidate, wrong);
        if (d < best_distance) {
            best = candidate;
            best_distance = d;
        }
    }
    // Returns empty when nothing is close enough; otherwise a clause that callers append straight
    // onto a finding.
    return best.empty() ? "" : "; did you mean " + in_quotes(best) + "?";
}

namespace {

std::vector<std::string> agent_names(const LevelFacts& facts) {
    std::vector<std::string> names;
    for (const Host& host : facts.hosts) {
        // Agents without names cannot be addressed, so they are never suggested.
        if (host.role == HostRole::agent && !host.name().empty()) names.push_back(host.name());
    }
    return names;
}

std::vector<std::string> script_message_names() {
    std::vector<std::string> names;
    for (const MessageInfo& info : message_vocabulary()) {
        // Names are shortened the same way as the unknown message in `check_statement`, so both
        // sides compare without the script prefix.
        if (info.family == MessageFamily::Script) names.push_back(short_message(info.name));
    }
    return names;
}

void check_trigger_properties(LevelFacts& facts, const Host& host) {
    const std::vector<std::string>& known = trigger_names(host.type());
    for (const auto& [key, value] : host.object->properties) {
        // Only properties beginning "On" are taken as triggers; every other property is left alone
        // here.
        if (!key.starts_with("On")) continue;
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        std::string list;
        // The full trigger list of the type is repeated in each finding; a type with no triggers
        // omits the parenthesis.
        for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
        facts.add(&host, FindingKind::grammar,
                  "property " + in_quotes(key) + " is not a trigger of " + host.type() +
                      " objects and is ignored" + suggestion(key, known) +
                      (list.empty() ? "" : " (its triggers: " + list + ")"));
    }
}

// Why a statement addressed by `key` reaches nobody, or empty when it reaches an agent.
std::string missing_agent(const LevelFacts& facts, const std::string& who, bool monster_only) {
    // An empty result means the statement reaches an agent; callers test for emptiness.
    if (const Host* agent = facts.agent_named(who)) {
        if (!monster_only || is_monster(*agent)) return "";
        return in_quotes(who) + " is a " + agent->type() + ", and only monsters answer it";
    }
    std::string reason = "the level has no agent named " + in_quotes(who);
    // When the name belongs to an object that is not a built agent, the reason says so, followed
    // by a close agent name if there is one.
    if (const Host* other = facts.object_named(who)) {
        reason += " (" + other->label + " is not an agent the engine builds)";
    }
    return reason + suggestion(who, agent_names(facts));
}

void check_addressing(LevelFacts& facts, const Host& host, const Trigger& trigger,
                      const std::string& where) {
    const std::string& message = trigger.notification_name;
    const Addressing* addressing = addressing_of(message);
    if (addressing == nullptr) return;
    // Sender-addressed messages carry no agent name to look up. They are only checked for coming
    // from an agent's own statement.
    if (addressing->by_sender) {
        if (host.role != HostRole::agent) {
            facts.add(&host, FindingKind::agent,
                      where + "only acts on the agent whose own statement sends it, and " +
                          host.label + " is not an agent");
        }
        return;
    }
    auto who = trigger.parameters.find(addressing->key);
    // A missing key and an empty value are reported alike.
    if (who == trigger.parameters.end() || who->second.empty()) {
        facts.add(&host, FindingKind::agent,
                  where + "names no agent: add " + addressing->key + "=<agent name>");
        return;
    }
    std::string reason = missing_agent(facts, who->second, addressing->monsters_only);
    if (!reason.empty()) facts.add(&host, FindingKind::agent, where + reason);
}

void check_route(LevelFacts& facts, const Host& host, const Trigger& trigger,
                 const std::string& where) {
    if (trigger.notification_name != KTX_MESSAGE_FollowPathWithName) return;
    auto path = trigger.parameters.find("name");
    if (path == trigger.parameters.end() || path->second.empty()) {
        facts.add(&host, FindingKind::route, where + "names no path: add name=<path name>");
        return;
    }
    // Null means no path by that name; an empty vector means the path exists but has no points.
    const std::vector<Pair>* points = facts.path_named(path->second);
    if (points == nullptr) {
        std::vector<std::string> paths;
        // Suggestions are drawn only from route hosts' names.
        for (const Host& other : facts.hosts)
            if (other.role == HostRole::route) paths.push_back(other.name());
        facts.add(&host, FindingKind::route,
                  where + "the level has no Path named " + in_quotes(path->second) +
                      suggestion(path->second, paths));
    } else if (points->empty()) {
        facts.add(&host, FindingKind::route,
                  where + "the Path " + in_quotes(path->second) + " has no points");
    }
}

void check_next_level(LevelFacts& facts, const Host& host, const Trigger& trigger,
                      const std::string& where) {
    if (trigger.notification_name != KTX_MESSAGE_LoadLevelWithName) return;
    auto next = trigger.parameters.find("name");
    if (next == trigger.parameters.end() || next->second.empty()) {
        facts.add(&host, FindingKind::finish,
                  where + "names no level: the level ends with nowhere to go; add name=<stem>");
    } else if (facts.levels.count(next->second) == 0) {
        std::vector<std::string> stems(facts.levels.begin(), facts.levels.end());
        facts.add(&host, FindingKind::finish,
                  where + "names the level " + in_quotes(next->second) +
                      ", which has no export in Exports/Moravel" + suggestion(next->second, stems));
    }
}

void check_statement(LevelFacts& facts, const Host& host, const Trigger& trigger) {
    const std::string where = statement_text(trigger) + ": ";
    if (trigger.malformed) {
        facts.add(&host, FindingKind::grammar, where + malformed_reason(trigger));
        // Two or more ':' make the whole text the message name, so nothing further is checked.
        // With one ':' or none, find equals rfind, and the statement goes on to the remaining
        // checks.
        if (trigger.raw.find(':') != trigger.raw.rfind(':')) return;  // names no message at all
    }
    if (!in_vocabulary(trigger.notification_name)) {
        facts.add(&host, FindingKind::vocabulary,
                  where + "message " + in_quotes(short_message(trigger.notification_name)) +
                      " is not in the vocabulary, so nothing receives it" +
                      suggestion(short_message(trigger.notification_name), script_message_names()));
        // An unknown message stops here, because addressing, route and level checks only apply to
        // known messages.
        return;
    }
    // Each check returns at once unless the message concerns it. FollowPathWithName passes through
    // both the sender check and the route check.
    check_addressing(facts, host, trigger, where);
    check_route(facts, host, trigger, where);
    check_next_level(facts, host, trigger, where);
}

}  // namespace

void check_statements(LevelFacts& facts) {
    for (const Host& host : facts.hosts) {
        if (host.role == HostRole::unbuilt) continue;  // reported once as a type
        check_trigger_properties(facts, host);
        for (const Trigger& trigger : host.object->triggers) check_statement(facts, host, trigger);
        const auto* collectible = host.as<Collectible>();
        if (collectible && !collectible->next_collectible.empty()) {
            // `nextCollectible` may name an agent of any type, so the monster restriction is off.
            std::string reason = missing_agent(facts, collectible->next_collectible, false);
            if (!reason.empty()) {
                facts.add(&host, FindingKind::agent, "nextCollectible: " + reason);
            }
        }
    }
}

}  // namespace moravel
