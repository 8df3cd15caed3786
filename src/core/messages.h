// The level's broadcast message bus and the whole message vocabulary.
// Times are seconds on the level clock (seconds since the level was loaded). One bus per
// loaded level, owned by the game driver; subscribers keep a plain reference to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/text.h"
#include "util/types.h"

namespace moravel {

using TextMap = std::map<std::string, std::string>;

// One parameter value. Level data always gives text; engine code keeps native kinds.
using Value = std::variant<std::string, double, std::int64_t, bool, Pair, TextMap>;

using Params = std::map<std::string, Value>;

// --- Reading parameter values ------------------------------------------------------------
// Level-data text becomes numbers and flags through the readers of util/text.h.

// Values of any kind, read the way receivers read them. Text goes through those readers;
// numbers convert to each other; a truth value counts as 1 or 0.
double value_number(const Value& value, double fallback = 0.0);
std::int64_t value_integer(const Value& value, std::int64_t fallback = 0);
bool value_flag(const Value& value);
// Text as is; numbers and truth values written out; pairs and maps give empty text.
std::string value_text(const Value& value);
// A pair as is; text of the form "{x, y}" or "x,y" read as numbers; anything else nothing.
std::optional<Pair> value_pair(const Value& value);

// Lookups in a map: the missing key gives the fallback.
const Value* param(const Params& params, const std::string& key);
std::string param_text(const Params& params, const std::string& key,
                       const std::string& fallback = "");
double param_number(const Params& params, const std::string& key, double fallback = 0.0);
std::int64_t param_integer(const Params& params, const std::string& key, std::int64_t fallback = 0);
bool param_flag(const Params& params, const std::string& key, bool fallback = false);
std::optional<Pair> param_pair(const Params& params, const std::string& key);

// --- The bus -----------------------------------------------------------------------------

using Handler = std::function<void(const std::string& name, Params& params)>;

// Identifies one subscribed handler, so it can be subscribed again or removed.
using HandlerId = std::uint64_t;

// Token of a scheduled message: (owner identity, kind, index), compared for equality.
struct Token {
    const void* owner = nullptr;
    std::string kind;
    std::int64_t index = 0;
    bool operator==(const Token&) const = default;
};

struct ScheduledEntry {
    double due = 0.0;
    std::uint64_t sequence = 0;
    std::string name;
    Params params;
    std::optional<Token> token;
    bool cancelled = false;
};

struct TraceRecord {
    double now = 0.0;
    std::string name;
    Params params;
};

class MessageBus {
  public:
    static constexpr std::size_t DEFAULT_DRAIN_LIMIT = 10000;

    MessageBus() = default;
    MessageBus(const MessageBus&) = delete;
    MessageBus& operator=(const MessageBus&) = delete;

    // `name` absent (std::nullopt) subscribes to every message.
    HandlerId subscribe(std::optional<std::string_view> name, Handler handler);
    // Appends an already subscribed handler once more; it is then called once per entry.
    void subscribe(std::optional<std::string_view> name, HandlerId handler);
    void unsubscribe(std::optional<std::string_view> name, HandlerId handler);
    void unsubscribe_all(HandlerId handler);

    // Every handler sees the very map passed in.
    void post(std::string_view name, Params& params);
    void post(std::string_view name, Params&& params = {});
    void enqueue(std::string_view name, const Params& params = {});
    ScheduledEntry post_after(double delay, std::string_view name, const Params& params = {},
                              std::optional<Token> token = std::nullopt);
    std::size_t cancel(const std::optional<Token>& token);
    std::size_t cancel_name(std::string_view name);
    void clear();
    std::size_t drain(std::size_t limit = DEFAULT_DRAIN_LIMIT);
    std::size_t update(double now);

    std::size_t pending() const { return queue_.size(); }
    std::size_t scheduled() const;

    double now = 0.0;
    bool trace_enabled = false;
    std::vector<TraceRecord> trace;

    // Diagnostics: called for every delivery (posted, drained or scheduled) before any
    // handler runs. Not a subscriber; takes no part in delivery order.
    std::function<void(double now, const std::string& name, const Params& params)> observer;

    // One trigger that fired: the level object it belongs to (name and position at the time), its
    // event ("OnEnter") and its statement as written. Told when the trigger fires, before its
    // message is queued or scheduled.
    struct FiredTrigger {
        const std::string& host;
        Pair position;
        const std::string& event;
        const std::string& statement;
    };
    // Diagnostics too: called for every trigger that fires on this bus.
    std::function<void(double now, const FiredTrigger& fired)> trigger_observer;

  private:
    // One place of a handler in a list; `serial` tells a withdrawn place from a later one of
    // the same handler.
    struct Entry {
        HandlerId id;
        std::uint64_t serial;
        // The handler in the table (whose entries never move nor go), found once at subscription
        // rather than at every delivery; null for an id without one.
        const Handler* handler;
    };
    using EntryList = std::vector<Entry>;

    void deliver(const std::string& name, Params& params);
    void withdraw(EntryList& list, EntryList::iterator entry);

    std::map<HandlerId, Handler> handlers_;
    std::map<std::string, EntryList> by_name_;
    EntryList every_;
    HandlerId next_id_ = 1;
    std::uint64_t next_serial_ = 1;
    // Counts withdrawn places, so a delivery rechecks its snapshot only after one.
    std::uint64_t withdrawals_ = 0;
    std::vector<std::pair<std::string, Params>> queue_;
    std::vector<ScheduledEntry> scheduled_;
    std::uint64_t sequence_ = 0;
};

// A subscriber's handlers on one bus, withdrawn together when it is destroyed (or cleared), so
// no handler of a destroyed object is ever left on the bus. The bus must outlive it. Neither
// copied nor moved: handlers usually capture their owner's address.
class Subscriptions {
  public:
    explicit Subscriptions(MessageBus& bus) : bus_(bus) {}
    ~Subscriptions() { clear(); }
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;

    // `name` absent subscribes to every message.
    HandlerId add(std::optional<std::string_view> name, Handler handler);
    // A handler that needs only the parameters.
    HandlerId add(std::string_view name, std::function<void(Params& params)> handler);
    void clear();
    std::size_t size() const { return ids_.size(); }

  private:
    MessageBus& bus_;
    std::vector<HandlerId> ids_;
};

// --- Vocabulary --------------------------------------------------------------------------

enum class MessageFamily { Script, Action, Internal };

// The one list of every message name the system itself sends or handles, with its family:
// the constants below and message_vocabulary() both come from it.
#define MORAVEL_MESSAGES(X)                                   \
    /* Script messages that the system handles. */            \
    X(KTX_MESSAGE_ActivateAgentWithName, Script)              \
    X(KTX_MESSAGE_DeactivateAgentWithName, Script)            \
    X(KTX_MESSAGE_ChangeSoundListOnAgentWithName, Script)     \
    X(KTX_MESSAGE_PlaySpatialSoundOnAgentWithName, Script)    \
    X(KTX_MESSAGE_MoveObjectToPositionWithName, Script)       \
    X(KTX_MESSAGE_FollowPathWithName, Script)                 \
    X(KTX_MESSAGE_StopFollowingPath, Script)                  \
    X(KTX_MESSAGE_AlertAllEnemies, Script)                    \
    X(KTX_MESSAGE_AlertEnemyWithName, Script)                 \
    X(KTX_MESSAGE_AlertEnemiesWithinRadius, Script)           \
    X(KTX_MESSAGE_ApplyBpmConstraint, Script)                 \
    X(KTX_MESSAGE_ApplyProximityRadiusToPlayer, Script)       \
    X(KTX_MESSAGE_MovePlayerToPosition, Script)               \
    X(KTX_MESSAGE_PlaySound, Script)                          \
    X(KTX_MESSAGE_PlaySpatialSound, Script)                   \
    X(KTX_MESSAGE_ChangeInactivityTime, Script)               \
    X(KTX_MESSAGE_ChangeInactivitySoundList, Script)          \
    X(KTX_MESSAGE_LoadLevelWithName, Script)                  \
    X(KTX_MESSAGE_ShutDownLevel, Script)                      \
    X(KTX_MESSAGE_PresentAdiosVC, Script)                     \
    X(KTX_MESSAGE_EnableWalk, Script)                         \
    X(KTX_MESSAGE_DisableWalk, Script)                        \
    X(KTX_MESSAGE_EnableRotation, Script)                     \
    X(KTX_MESSAGE_DisableRotation, Script)                    \
    X(KTX_MESSAGE_EnableHands, Script)                        \
    X(KTX_MESSAGE_DisableHands, Script)                       \
    X(KTX_MESSAGE_EnableJump, Script)                         \
    X(KTX_MESSAGE_DisableJump, Script)                        \
    X(KTX_MESSAGE_EnableSwim, Script)                         \
    X(KTX_MESSAGE_DisableSwim, Script)                        \
    X(KTX_MESSAGE_SetControlSettingsToDefault, Script)        \
    /* Engine notifications. */                               \
    X(KTX_MESSAGE_LevelInited, Script)                        \
    X(KTX_MESSAGE_PlayerMovedToPosition, Script)              \
    X(KTX_MESSAGE_PlayerDidCollideAWall, Script)              \
    X(KTX_MESSAGE_PlayerDidRotateToFixedAngle, Script)        \
    X(KTX_MESSAGE_PlayerStateDidChange, Script)               \
    X(KTX_MESSAGE_PlayerStartsToRun, Script)                  \
    X(KTX_MESSAGE_PlayerDidTrip, Script)                      \
    X(KTX_MESSAGE_ShowSkipButton, Script)                     \
    X(KTX_MESSAGE_RemoveFullScreenImage, Script)              \
    X(KTX_MESSAGE_UpdateFeetView, Script)                     \
    X(KTX_MESSAGE_ActionButtonPressed, Script)                \
    /* Input actions. */                                      \
    X(KTX_ACTION_OneStep, Action)                             \
    X(KTX_ACTION_Shuffle, Action)                             \
    X(KTX_ACTION_RotatePlayerFromAngle, Action)               \
    X(KTX_ACTION_RotatePlayerToFixedAngle, Action)            \
    X(KTX_ACTION_Jump, Action)                                \
    X(KTX_ACTION_Swim, Action)                                \
    X(KTX_ACTION_Hands, Action)                               \
    /* Engine-private, only ever scheduled by engine code. */ \
    X(KTX_INTERNAL_ChangeState, Internal)                     \
    X(KTX_INTERNAL_EnemyState, Internal)                      \
    X(KTX_INTERNAL_UpdateFeetView, Internal)

#define MORAVEL_MESSAGE_NAME(id, family) inline constexpr std::string_view id = #id;
MORAVEL_MESSAGES(MORAVEL_MESSAGE_NAME)
#undef MORAVEL_MESSAGE_NAME

inline constexpr std::string_view SCRIPT_PREFIX = "KTX_MESSAGE_";

// The player's state numbers, as the player state record carries them in `state`: the player
// sets them, and the move interpreter reads them from the record to lock the feet of a fallen
// player.
inline constexpr std::int64_t PLAYER_STATE_STILL = 0;
inline constexpr std::int64_t PLAYER_STATE_WALKING = 1;
inline constexpr std::int64_t PLAYER_STATE_RUNNING = 2;
inline constexpr std::int64_t PLAYER_STATE_TRIPPED = 3;
inline constexpr std::int64_t PLAYER_STATE_JUMPING = 4;

struct MessageInfo {
    std::string_view name;
    MessageFamily family;
};

// Every message name the system itself sends or handles, in the order of the list above.
const std::vector<MessageInfo>& message_vocabulary();

}  // namespace moravel
