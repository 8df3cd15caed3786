#include "assets/hublist.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "save/progress.h"
#include "util/language.h"

namespace moravel {
namespace fs = std::filesystem;

namespace {

// The shipped list is a few kilobytes; anything this large is not a hub list, and libplist
// takes the length as 32 bits.
constexpr std::uintmax_t MAX_HUB_LIST_BYTES = 16u << 20;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

std::optional<std::string> read_bytes(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size == 0 || size > MAX_HUB_LIST_BYTES) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

PlistPtr parse(const std::string& bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view SPACE = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(SPACE);
    return std::string(text.substr(first, last - first + 1));
}

// A string value as it stands, an integer in decimal; nothing for any other kind.
std::optional<std::string> text_of(plist_t node) {
    if (node == nullptr) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            // By pointer and length: libplist's copying getter aborts the process on a string
            // that holds a NUL byte, which a damaged binary list can carry.
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return text != nullptr ? std::string(text, length) : std::string();
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return std::to_string(static_cast<std::int64_t>(value));
        }
        default:
            return std::nullopt;
    }
}

// libplist keeps every integer as 64 bits; negative ones come back in two's complement.
std::int64_t integer_of(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return 0;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<std::int64_t>(value);
}

bool truth_of(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

bool hidden(std::string_view stem) {
    return std::find(HIDDEN.begin(), HIDDEN.end(), stem) != HIDDEN.end();
}

std::optional<LevelEntry> entry_of(plist_t dict) {
    const auto stem = text_of(plist_dict_get_item(dict, "fileName"));
    LevelEntry entry;
    entry.file_name = trimmed(stem.value_or(""));
    if (entry.file_name.empty() || hidden(entry.file_name)) return std::nullopt;
    entry.position = integer_of(plist_dict_get_item(dict, "positionInMenu"));
    // An empty short title would leave the row with nothing but its number to say.
    entry.alt_name = text_of(plist_dict_get_item(dict, "altName")).value_or("");
    if (trimmed(entry.alt_name).empty()) entry.alt_name = entry.file_name;
    entry.title = text_of(plist_dict_get_item(dict, "title")).value_or("");
    entry.unlocked_by_default = truth_of(plist_dict_get_item(dict, "unlocked"));
    return entry;
}

}  // namespace

bool LevelEntry::is_unlocked(const GameProgress* progress) const {
    if (unlocked_by_default) return true;
    return progress != nullptr && progress->is_level_unlocked(file_name);
}

std::string LevelEntry::spoken(const GameProgress* progress) const {
    const std::string number = std::to_string(position);
    const std::string name = tr_level(alt_name);
    if (is_unlocked(progress)) {
        // TRANSLATORS: a row of the level list; {number}: the level's number, {name}: its title.
        return fill(tr("Play Level {number}: {name}"), {{"number", number}, {"name", name}});
    }
    // TRANSLATORS: a row of the level list for a level not yet reached; {number}: the level's
    // number, {name}: its title.
    return fill(tr("Level {number}: {name}; locked"), {{"number", number}, {"name", name}});
}

std::vector<LevelEntry> load_hub_list(const fs::path& bundle_dir) {
    return load_hub_list_file(bundle_dir / "Exports" / HUB_LIST_FILE);
}

std::vector<LevelEntry> load_hub_list_file(const fs::path& file) {
    const auto bytes = read_bytes(file);
    if (!bytes) return {};
    const PlistPtr root = parse(*bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return {};

    std::vector<LevelEntry> entries;
    plist_dict_iter raw_iter = nullptr;
    plist_dict_new_iter(root.get(), &raw_iter);
    std::unique_ptr<void, MallocDeleter> iter(raw_iter);
    for (;;) {
        // The entries' own keys are never used; asking for them would copy each one through
        // the getter that aborts on a NUL byte inside a key.
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), raw_iter, nullptr, &value);
        if (value == nullptr) break;
        if (plist_get_node_type(value) != PLIST_DICT) continue;
        if (auto entry = entry_of(value)) entries.push_back(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.position != b.position) return a.position < b.position;
        return a.file_name < b.file_name;
    });
    return entries;
}

}  // namespace moravel
