#include "util/spoken_list.h"

#include "util/language.h"

namespace moravel {

namespace {

std::string joined(const std::string& list, const char* pattern, const std::string& item) {
    return fill(pattern, {{"list", list}, {"item", item}});
}

}  // namespace

std::string and_list(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    std::string list = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) {
        // TRANSLATORS: joins an item to a list said to the player that goes on after it
        // ("walk, turn and jump"); {list}: the items so far, {item}: the next one.
        const char* middle = trc("list of things together", "{list}, {item}");
        // TRANSLATORS: joins the last item to a list said to the player ("walk, turn and jump");
        // {list}: the items before it, {item}: the last one.
        const char* last = trc("list of things together", "{list} and {item}");
        list = joined(list, i + 1 == items.size() ? last : middle, items[i]);
    }
    return list;
}

std::string or_list(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    std::string list = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) {
        // TRANSLATORS: joins one more choice to a list of keys or buttons, any of which does
        // ("w or up", "escape or backspace or p"); {list}: the choices so far, {item}: the next.
        list = joined(list, trc("list of choices", "{list} or {item}"), items[i]);
    }
    return list;
}

}  // namespace moravel
