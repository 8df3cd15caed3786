/*
 * Converts parameter values between kinds and runs the level's message bus. Handlers live once in
 * a table keyed by id, and per-name lists and a catch-all list hold places that point into that
 * table. Delivery walks the named list first, then the catch-all one. A message reaches handlers
 * in one of three ways: post delivers it at once, enqueue holds it until the next drain, and
 * post_after holds it until update moves the clock to its due time. update delivers the due
 * scheduled messages and then drains the queue, so messages that their handlers enqueue are
 * delivered in the same update.
 */
#include "core/messages.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace moravel {

// --- Reading values of any kind -----------------------------------------------------------

double value_number(const Value& value, double fallback) {
    // Text goes through read_number with the same fallback; a pair or a text map matches no branch
    // and gives the fallback.
    if (auto text = std::get_if<std::string>(&value)) return read_number(*text, fallback);
    if (auto number = std::get_if<double>(&value)) return *number;
    if (auto integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
    if (auto flag = std::get_if<bool>(&value)) return *flag ? 1.0 : 0.0;
    return fallback;
}

std::int64_t value_integer(const Value& value, std::int64_t fallback) {
    if (auto text = std::get_if<std::string>(&value)) return read_integer(*text, fallback);
    if (auto integer = std::get_if<std::int64_t>(&value)) return *integer;
    // A double goes through integer_toward_zero, which gets the fallback as well.
    if (auto number = std::get_if<double>(&value)) return integer_toward_zero(*number, fallback);
    if (auto flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
    return fallback;
}

bool value_flag(const Value& value) {
    if (auto text = std::get_if<std::string>(&value)) return read_flag(*text);
    if (auto flag = std::get_if<bool>(&value)) return *flag;
    // For numbers only an exact 1 counts as true, so 2.0 or 0.5 give false, although value_number
    // reads a true flag as 1.0.
    if (auto number = std::get_if<double>(&value)) return *number == 1.0;
    if (auto integer = std::get_if<std::int64_t>(&value)) return *integer == 1;
    return false;
}

static std::string number_text(double number) {
    std::ostringstream out;
    // Seventeen significant digits let any double read back to the same value, so 0.1 prints as
    // 0.10000000000000001; a whole number such as 3.0 still prints as 3.
    out.precision(17);
    out << number;
    return out.str();
}

std::string value_text(const Value& value) {
    if (auto text = std::get_if<std::string>(&value)) return *text;
    if (auto number = std::get_if<double>(&value)) return number_text(*number);
    if (auto integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
    if (auto flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    return "";
}

std::optional<Pair> value_pair(const Value& value) {
    if (auto pair = std::get_if<Pair>(&value)) return *pair;
    auto text = std::get_if<std::string>(&value);
    if (!text) return std::nullopt;
    std::string inner = trim(*text);
    // Braces are stripped only when they sit at both ends after trimming, so "{1, 2}" and "1,2"
    // both read, while "{1, 2" keeps its brace in the text handed to parse_number.
    if (inner.size() >= 2 && inner.front() == '{' && inner.back() == '}') {
        inner = inner.substr(1, inner.size() - 2);
    }
    // The split is at the first comma only, so for "1,2,3" the text "2,3" goes to parse_number as
    // y.
    auto comma = inner.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = parse_number(std::string_view(inner).substr(0, comma));
    auto y = parse_number(std::string_view(inner).substr(comma + 1));
    // If either half fails to parse, the result is nothing rather than a half-filled pair.
    if (!x || !y) return std::nullopt;
    return Pair{*x, *y};
}

const Value* param(const Params& params, const std::string& key) {
    auto found = params.find(key);
    // The pointer is into the map itself and stays valid only while that entry stays there.
    return found == params.end() ? nullptr : &found->second;
}

std::string param_text(const Params& params, const std::string& key, const std::string& fallback) {
    const Value* value = param(params, key);
    // A key that is present always goes through value_text, so a pair or a map stored under it
    // gives empty text, not the fallback.
    return value ? value_text(*value) : fallback;
}

double param_number(const Params& params, const std::string& key, double fallback) {
    const Value* value = param(params, key);
    // The fallback serves both a missing key and a present value that does not read as a number.
    return value ? value_number(*value, fallback) : fallback;
}

std::int64_t param_integer(const Params& params, const std::string& key, std::int64_t fallback) {
    const Value* value = param(params, key);
    return value ? value_integer(*value, fallback) : fallback;
}

bool param_flag(const Params& params, const std::string& key, bool fallback) {
    const Value* value = param(params, key);
    // The fallback covers only a missing key; a present pair or map gives false.
    return value ? value_flag(*value) : fallback;
}

std::optional<Pair> param_pair(const Params& params, const std::string& key) {
    const Value* value = param(params, key);
    return value ? value_pair(*value) : std::nullopt;
}

// --- The bus -------------------------------------------------------------------------------

HandlerId MessageBus::subscribe(std::optional<std::string_view> name, Handler handler) {
    // Ids start at 1 and only ever increase, so no id is handed out twice.
    HandlerId id = next_id_++;
    handlers_.emplace(id, std::move(handler));
    subscribe(name, id);
    return id;
}

void MessageBus::subscribe(std::optional<std::string_view> name, HandlerId handler) {
    // operator[] creates the named list on first use; lists are emptied but never removed from
    // by_name_.
    EntryList& list = name ? by_name_[std::string(*name)] : every_;
    const auto found = handlers_.find(handler);
    // Each place gets a fresh serial, so two places of one handler differ. An id with no table
    // entry gets a null pointer, which deliver skips.
    list.push_back({handler, next_serial_++, found != handlers_.end() ? &found->second : nullptr});
}

void MessageBus::withdraw(EntryList& list, EntryList::iterator entry) {
    list.erase(entry);
    // Counting withdrawals lets deliver skip its per-entry recheck for as long as nothing has been
    // withdrawn.
    ++withdrawals_;
}

void MessageBus::unsubscribe(std::optional<std::string_view> name, HandlerId handler) {
    EntryList* list = &every_;
    if (name) {
        auto found = by_name_.find(std::string(*name));
        // An unknown name has nothing to withdraw, and no list is created for it.
        if (found == by_name_.end()) return;
        list = &found->second;
    }
    // Only the first place of the handler in that list goes; a handler subscribed twice under one
    // name needs two calls.
    auto entry = std::find_if(list->begin(), list->end(),
                              [handler](const Entry& e) { return e.id == handler; });
    if (entry != list->end()) withdraw(*list, entry);
}

void MessageBus::unsubscribe_all(HandlerId handler) {
    auto of_handler = [handler](const Entry& e) { return e.id == handler; };
    // erase_if returns the number of places removed, so the counter grows once for each of them.
    withdrawals_ += std::erase_if(every_, of_handler);
    for (auto& [name, list] : by_name_) withdrawals_ += std::erase_if(list, of_handler);
}

HandlerId Subscriptions::add(std::optional<std::string_view> name, Handler handler) {
    // The id is kept so that clear, called by the destructor too, can withdraw the handler.
    ids_.push_back(bus_.subscribe(name, std::move(handler)));
    return ids_.back();
}

HandlerId Subscriptions::add(std::string_view name, std::function<void(Params& params)> handler) {
    return add(
        std::optional<std::string_view>(name),
        [handler = std::move(handler)](const std::string&, Params& params) { handler(params); });
}

void Subscriptions::clear() {
    // unsubscribe_all also removes places added later through the bus's id overload of subscribe.
    for (HandlerId id : ids_) bus_.unsubscribe_all(id);
    ids_.clear();
}

void MessageBus::deliver(const std::string& name, Params& params) {
    if (observer) observer(now, name, params);
    // Snapshots: a handler subscribed during delivery hears from the next message on. A place
    // withdrawn during delivery is skipped at once, though: its owner may be gone already.
    const auto named_list = by_name_.find(name);
    // The lists are copied because a handler that subscribes or unsubscribes changes the live
    // vectors, and iterators over them would no longer be valid.
    const EntryList named = named_list != by_name_.end() ? named_list->second : EntryList{};
    const EntryList every = every_;
    const std::uint64_t withdrawals = withdrawals_;
    auto still_subscribed = [&](const Entry& entry, bool is_named) {
        if (withdrawals_ == withdrawals) return true;
        // named_list is used only for entries of the named snapshot, which is empty unless the
        // name was found, and its map node stays because lists are never removed.
        const EntryList* live = is_named ? &named_list->second : &every_;
        // Serials decide, not ids: a place withdrawn and then subscribed again is still skipped in
        // this delivery, while a second place of the same handler survives.
        return std::any_of(live->begin(), live->end(),
                           [&](const Entry& e) { return e.serial == entry.serial; });
    };
    // Named subscribers run before catch-all ones, each list in subscription order.
    for (const auto* list : {&named, &every}) {
        for (const Entry& entry : *list) {
            if (!still_subscribed(entry, list == &named)) continue;
            // Handlers are never erased from the table, and map nodes stay put when a handler
            // subscribes others, so the pointer stays valid.
            if (entry.handler != nullptr) (*entry.handler)(name, params);
        }
    }
}

void MessageBus::post(std::string_view name, Params& params) {
    std::string key(name);
    // The trace stores a copy taken before delivery, so it does not show the changes that handlers
    // later make to the map.
    if (trace_enabled) trace.push_back({now, key, params});
    deliver(key, params);
}

void MessageBus::post(std::string_view name, Params&& params) {
    // The temporary is moved into a local so that handlers still get a map they can change,
    // through the lvalue overload.
    Params owned = std::move(params);
    post(name, owned);
}

void MessageBus::enqueue(std::string_view name, const Params& params) {
    // The parameters are copied, so the caller may change or drop its map afterwards.
    queue_.emplace_back(std::string(name), params);
}

ScheduledEntry MessageBus::post_after(double delay, std::string_view name, const Params& params,
                                      std::optional<Token> token) {
    ScheduledEntry entry;
    // A negative delay is clamped to zero: at now 5, post_after(-1, ...) is due at 5 and is
    // delivered by the next update.
    entry.due = now + std::max(delay, 0.0);
    // The sequence number breaks ties between equal due times.
    entry.sequence = sequence_++;
    entry.name = std::string(name);
    entry.params = params;
    entry.token = std::move(token);
    scheduled_.push_back(entry);
    return entry;
}

std::size_t MessageBus::cancel(const std::optional<Token>& token) {
    if (!token) return 0;
    std::size_t count = 0;
    for (auto& entry : scheduled_) {
        // A cancelled entry is only marked here; update drops it at its next sweep, and
        // scheduled() leaves it out of its count.
        if (!entry.cancelled && entry.token && *entry.token == *token) {
            entry.cancelled = true;
            ++count;
        }
    }
    return count;
}

std::size_t MessageBus::cancel_name(std::string_view name) {
    std::size_t count = 0;
    for (auto& entry : scheduled_) {
        if (!entry.cancelled && entry.name == name) {
            entry.cancelled = true;
            ++count;
        }
    }
    return count;
}

void MessageBus::clear() {
    // Subscriptions stay; only queued and scheduled messages go.
    queue_.clear();
    scheduled_.clear();
}

std::size_t MessageBus::drain(std::size_t limit) {
    std::size_t delivered = 0;
    // The limit is checked only between batches, so with limit 1 and three queued messages all
    // three are delivered.
    while (!queue_.empty() && delivered < limit) {
        std::vector<std::pair<std::string, Params>> batch;
        // Swapping the queue out lets handlers enqueue while a batch runs; their messages form the
        // next batch, so a message that keeps enqueuing itself stops at the limit.
        batch.swap(queue_);
        for (auto& [name, params] : batch) {
            post(name, params);
            ++delivered;
        }
    }
    return delivered;
}

std::size_t MessageBus::update(double clock) {
    now = clock;
    if (!scheduled_.empty()) {
        std::vector<ScheduledEntry> due;
        std::vector<ScheduledEntry> keep;
        for (auto& entry : scheduled_) {
            if (entry.cancelled) continue;
            (entry.due <= now ? due : keep).push_back(std::move(entry));
        }
        // Equal due times fall back to sequence: two messages due at 2.0 run in the order
        // post_after was called.
        std::sort(due.begin(), due.end(), [](const ScheduledEntry& a, const ScheduledEntry& b) {
            return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        });
        // scheduled_ is replaced before any delivery, so a post_after made from a handler waits
        // for the next update even with zero delay, and a cancel made from a handler cannot stop a
        // message already taken as due.
        scheduled_ = std::move(keep);
        for (auto& entry : due) post(entry.name, entry.params);
    }
    return drain();
}

std::size_t MessageBus::scheduled() const {
    return static_cast<std::size_t>(
        std::count_if(scheduled_.begin(), scheduled_.end(),
                      [](const ScheduledEntry& e) { return !e.cancelled; }));
}

// --- Vocabulary ----------------------------------------------------------------------------

const std::vector<MessageInfo>& message_vocabulary() {
#define MORAVEL_MESSAGE_INFO(id, family) {id, MessageFamily::family},
    // Each X(id, family) expands to a MessageInfo named by the constant of the same id; the static
    // is built once, on first call.
    static const std::vector<MessageInfo> vocabulary = {MORAVEL_MESSAGES(MORAVEL_MESSAGE_INFO)};
#undef MORAVEL_MESSAGE_INFO
    return vocabulary;
}

}  // namespace moravel
