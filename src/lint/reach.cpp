// What can ever happen in a level, worked out from its data alone: which statements can fire,
// and whether any of them ends the level. The reckoning errs towards "can happen": every event
// the engine could fire under some play is taken as possible, so that a statement reported as
// never firing, or a level reported as never finishing, truly cannot.
#include <algorithm>
#include <map>
#include <set>

#include "audio/bank.h"
#include "lint/facts.h"
#include "lint/rules.h"

namespace moravel {

namespace {

// Why an event cannot happen; `elsewhere` when another finding already says so.
struct Verdict {
    // possible defaults to true, so yes() is an empty brace; elsewhere with possible false tells
    // report to stay silent.
    bool possible = true;
    std::string reason;
    bool elsewhere = false;
};

Verdict yes() {
    return {};
}
Verdict no(std::string reason) {
    return {false, std::move(reason), false};
}
Verdict said_elsewhere() {
    return {false, "", true};
}

// The count rule of the trigger host: event k fires when afterCount <= k <= count.
std::string count_problem(const Trigger& trigger) {
    // No count means no limit. afterCount is raised to 1 at least, so 0 or a negative acts as 1.
    // afterCount=5 with count=3 gives first 5 > 3: never fires; count=0 never fires at all.
    if (!trigger.count) return "";
    std::int64_t first = std::max<std::int64_t>(1, trigger.after_count.value_or(1));
    if (*trigger.count <= 0)
        return "its count (" + std::to_string(*trigger.count) + ") never lets it fire";
    if (first > *trigger.count) {
        return "afterCount=" + std::to_string(first) +
               " is more than count=" + std::to_string(*trigger.count) +
               ": the count runs out first";
    }
    return "";
}

// fires_[h][t] marks statement t of host h as able to fire, active_[i] agent host i as able to be
// active; both only ever go from false to true.
class Reach {
  public:
    explicit Reach(LevelFacts& facts) : facts_(facts) {
        // One row per host, sized to its trigger count, so fires_ lines up with the loops over
        // triggers.
        for (const Host& host : facts_.hosts) fires_.emplace_back(host.object->triggers.size());
        active_.assign(facts_.hosts.size(), false);
    }

    void run() {
        // Fixed-point loop: derive reads only statements already marked, and the updates only set
        // flags, of which there are finitely many, so it ends. The bitwise | runs both updates on
        // every pass, where || would skip the statements whenever an agent changed.
        for (bool changed = true; changed;) {
            derive();
            changed = update_agents() | update_statements();
        }
        report();
    }

  private:
    // Facts that follow from the statements found able to fire so far.
    void derive() {
        for_each_firing([&](const Host& host, const Trigger& trigger) {
            const std::string& message = trigger.notification_name;
            // A missing parameter reads as an empty string, so an ActivateAgentWithName with no
            // name activates the name "".
            auto text = [&](const char* key) {
                auto found = trigger.parameters.find(key);
                return found == trigger.parameters.end() ? std::string() : found->second;
            };
            if (message == KTX_MESSAGE_EnableWalk ||
                message == KTX_MESSAGE_SetControlSettingsToDefault)
                walk_ = true;
            if (message == KTX_MESSAGE_MovePlayerToPosition ||
                message == KTX_MESSAGE_PlayerMovedToPosition)
                moved_ = true;
            if (message == KTX_MESSAGE_ActivateAgentWithName) activated_.insert(text("name"));
            if (message == KTX_MESSAGE_ChangeSoundListOnAgentWithName)
                lists_[text("name")].push_back(text("soundList"));
            if (message == KTX_MESSAGE_FollowPathWithName) {
                const std::vector<Pair>* points = facts_.path_named(text("name"));
                // Only a path that exists with at least one point counts, and it is the sending
                // host, not a named agent, that is put on a route.
                if (points && !points->empty()) routed_.insert(sender_name(facts_, host));
            }
        });
        // A collected collectible activates the next one of its chain.
        for (std::size_t i = 0; i < facts_.hosts.size(); ++i) {
            const Host& host = facts_.hosts[i];
            const auto* collectible = host.as<Collectible>();
            // An active collectible in a level with a Player can be collected, so its chain's next
            // name counts as activated.
            if (active_[i] && facts_.player() && collectible)
                activated_.insert(collectible->next_collectible);
        }
    }

    bool update_agents() {
        bool changed = false;
        for (std::size_t i = 0; i < facts_.hosts.size(); ++i) {
            const Host& host = facts_.hosts[i];
            if (active_[i] || host.role != HostRole::agent) continue;
            // An agent is active from the start when its built agent's active property is set, or
            // later when a firing statement activates its name.
            if (host.agent->active || activated_.count(host.name())) {
                active_[i] = true;
                changed = true;
            }
        }
        return changed;
    }

    bool update_statements() {
        bool changed = false;
        for (std::size_t h = 0; h < facts_.hosts.size(); ++h) {
            const auto& triggers = facts_.hosts[h].object->triggers;
            for (std::size_t t = 0; t < triggers.size(); ++t) {
                // Statements found impossible are asked again on each pass, since facts derived
                // later may make them possible.
                if (fires_[h][t] || !can_fire(h, triggers[t]).possible) continue;
                fires_[h][t] = true;
                changed = true;
            }
        }
        return changed;
    }

    template <typename Visit>
    void for_each_firing(Visit visit) const {
        for (std::size_t h = 0; h < facts_.hosts.size(); ++h) {
            const Host& host = facts_.hosts[h];
            for (std::size_t t = 0; t < host.object->triggers.size(); ++t)
                if (fires_[h][t]) visit(host, host.object->triggers[t]);
        }
    }

    Verdict can_fire(std::size_t h, const Trigger& trigger) const {
        if (std::string problem = count_problem(trigger); !problem.empty()) return no(problem);
        const Host& host = facts_.hosts[h];
        // Without multipleOnEnter a surface's OnEnter or OnExit fires once, so afterCount=2 is
        // never reached. value_or > 1 implies afterCount is set, so the dereference below is
        // sound.
        if (host.surface &&
            (trigger.trigger_type == "OnEnter" || trigger.trigger_type == "OnExit") &&
            !host.surface->multiple_on_enter && trigger.after_count.value_or(1) > 1) {
            return no(trigger.trigger_type + " fires once without multipleOnEnter, so afterCount=" +
                      std::to_string(*trigger.after_count) + " is never reached");
        }
        return event(h, trigger.trigger_type);
    }

    Verdict player_moves() const {
        if (!facts_.player()) return no("the level has no Player");
        // Either walking or a scripted move counts as the player moving.
        if (walk_ || moved_) return yes();
        return no(
            "the player never moves: no statement that can fire sends EnableWalk (or "
            "SetControlSettingsToDefault) or MovePlayerToPosition");
    }

    Verdict agent_active(std::size_t h) const {
        if (active_[h]) return yes();
        return no(in_quotes(facts_.hosts[h].name()) +
                  " is never active: its active property is not set and no statement that can "
                  "fire activates it");
    }

    Verdict touched(std::size_t h) const {
        // Collisions and shoot range need a Player and the agent active.
        if (!facts_.player()) return no("the level has no Player");
        return agent_active(h);
    }

    Verdict never_fired(const std::string& type) const {
        return no("the engine never fires " + type + " here");
    }

    Verdict event(std::size_t h, const std::string& type) const {
        const Host& host = facts_.hosts[h];
        switch (host.role) {
            case HostRole::room:
                if (type == "OnEnter") return yes();
                if (type == "OnStep") return player_moves();
                if (type.starts_with("OnExit")) return no("the level itself is never left");
                return never_fired(type);
            case HostRole::floor:
                // A floor at or below the Room's height, or of zero or negative size, is left to
                // the object check's own finding.
                if (host.surface->z <= facts_.room()->surface->z || host.surface->rect.width <= 0 ||
                    host.surface->rect.height <= 0)
                    return said_elsewhere();
                if (type == "OnExitJumping") return no("the player never jumps");
                if (type == "OnButtonPressed") return never_fired(type);
                return player_moves();
            case HostRole::player:
                if (type != "OnTrip") return never_fired(type);
                if (walk_) return yes();
                return no("the player never walks (nothing sends EnableWalk), so never trips");
            case HostRole::agent:
                return agent_event(h, type);
            default:
                // Route and unbuilt hosts are left to the findings of other checks.
                return said_elsewhere();
        }
    }

    Verdict agent_event(std::size_t h, const std::string& type) const {
        const Host& host = facts_.hosts[h];
        // OnLoad needs nothing: every built agent is loaded.
        if (type == "OnLoad") return yes();
        if (type == "OnActivate" || type == "OnDeactivate") return agent_active(h);
        if (type == "OnCollide" || type == "OnEnteringShootRange") return touched(h);
        if (type == "OnPathEnd") {
            if (routed_.count(host.name())) return yes();
            return no(in_quotes(host.name()) +
                      " is never on a route: none of its own statements that can fire sends "
                      "FollowPathWithName naming a Path with points");
        }
        if (type != "OnSoundEnd") return never_fired(type);
        // A collectible's sound end needs only that it can be touched.
        if (host.type() == "Collectible") return touched(h);
        if (Verdict active = agent_active(h); !active.possible) return active;
        if (const auto* sound = host.as<SoundAgent>(); sound && sound->looping)
            return no(in_quotes(host.name()) + " loops, so its sound never ends");
        // Its own sound list, plus every list a firing statement may switch it to; one declared
        // name among them is enough.
        std::vector<std::string> lists = {host.agent->sound_list};
        if (auto more = lists_.find(host.name()); more != lists_.end())
            lists.insert(lists.end(), more->second.begin(), more->second.end());
        for (const std::string& list : lists)
            for (const std::string& name : split_sound_list(list))
                if (facts_.declares(name)) return yes();
        return no(in_quotes(host.name()) + " never plays a declared sound, so none ever ends");
    }

    void report() {
        bool ends = false;
        int endings = 0;
        for (std::size_t h = 0; h < facts_.hosts.size(); ++h) {
            const Host& host = facts_.hosts[h];
            for (std::size_t t = 0; t < host.object->triggers.size(); ++t) {
                const Trigger& trigger = host.object->triggers[t];
                bool ending = trigger.notification_name == KTX_MESSAGE_LoadLevelWithName ||
                              trigger.notification_name == KTX_MESSAGE_PresentAdiosVC;
                // A firing statement only tells whether the level can end; an unfired ending
                // statement is counted, and every unfired statement is reported unless its reason
                // is told elsewhere.
                if (fires_[h][t]) {
                    ends = ends || ending;
                    continue;
                }
                endings += ending ? 1 : 0;
                // can_fire is asked again for the reason the fixed point left it false.
                Verdict verdict = can_fire(h, trigger);
                if (verdict.elsewhere) continue;
                facts_.add(&host, FindingKind::never,
                           statement_text(trigger) + " never fires: " + verdict.reason);
            }
        }
        if (ends) return;
        std::string reason =
            "can never finish: no statement that can fire sends LoadLevelWithName or "
            "PresentAdiosVC";
        // E.g. two unfired ending statements add "(2 ending statements exist but never fire)".
        if (endings > 0) {
            reason += " (" + std::to_string(endings) + " ending statement" +
                      (endings == 1 ? " exists but never fires" : "s exist but never fire") + ")";
        }
        facts_.add_level(FindingKind::finish, reason);
    }

    LevelFacts& facts_;
    std::vector<std::vector<bool>> fires_;
    std::vector<bool> active_;
    bool walk_ = false;
    bool moved_ = false;
    std::set<std::string> activated_;
    std::map<std::string, std::vector<std::string>> lists_;
    std::set<std::string> routed_;
};

}  // namespace

void check_reach(LevelFacts& facts) {
    Reach(facts).run();
}

}  // namespace moravel
