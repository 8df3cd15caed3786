/*
 * Reads and writes the versioned binding files over a defaults table and edits that table in
 * place. A file that is missing, or has the wrong version, is replaced with the defaults. A broken
 * file is left as it is. A valid file has each array member lower-cased and bound with
 * bind_names(). Writing goes through binding_file_text(), so saved files and rewritten defaults
 * share one layout.
 */
#include "input/binding_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "util/text.h"

namespace moravel {

namespace {

// A number is the version when its whole part is; anything else (absent, text, a list) is
// another version.
bool version_matches(const nlohmann::json& root, int version) {
    auto found = root.find(VERSION_KEY);
    if (found == root.end() || !found->is_number()) return false;
    const double value = found->get<double>();
    // E.g. for version 3, both 3 and 3.7 match and 4 does not; NaN and infinities never match.
    return std::isfinite(value) && std::trunc(value) == version;
}

std::string element_text(const nlohmann::json& value) {
    // Non-string elements keep their JSON text, so 5 becomes "5" and true becomes "true".
    return lower_text(value.is_string() ? value.get<std::string>() : value.dump());
}

void write_quietly(const std::filesystem::path& file, const Bindings& bindings, int version,
                   const ConfigNote& note) {
    write_config_file(file, binding_file_text(bindings, version), note);
}

}  // namespace

BindingFileRead read_binding_file(const std::filesystem::path& file, int version,
                                  const Bindings& defaults, bool write_default,
                                  const ConfigNote& note) {
    // Every early return hands back the defaults untouched; only the final loop changes them.
    BindingFileRead result{defaults, false};
    const ConfigRead read = read_config_file(file, note);
    if (read.status == ConfigStatus::MISSING) {
        if (write_default) write_quietly(file, defaults, version, note);
        return result;
    }
    // The player's broken edit stays on disk for them to mend.
    if (!read.object()) return result;
    if (!version_matches(read.value, version)) {
        result.was_reset = true;
        write_quietly(file, defaults, version, note);
        return result;
    }
    // Non-array members are skipped, so that action keeps its default names.
    for (const auto& [key, value] : read.value.items()) {
        if (key == VERSION_KEY || !value.is_array()) continue;
        std::vector<std::string> names;
        for (const auto& element : value) names.push_back(element_text(element));
        bind_names(result.bindings, key, names);
    }
    return result;
}

std::string binding_file_text(const Bindings& bindings, int version) {
    nlohmann::json root = nlohmann::json::object();  // a sorted map: "_version" comes first
    root[std::string(VERSION_KEY)] = version;
    for (const auto& [action, names] : bindings) root[action] = names;
    return config_text(root);
}

void write_binding_file(const std::filesystem::path& file, const Bindings& bindings, int version,
                        std::string_view what, const ConfigNote& note) {
    // Cleared so that a value left over from earlier calls is not blamed; EIO stands in when the
    // failed write set none.
    errno = 0;
    if (!write_config_file(file, binding_file_text(bindings, version), note)) {
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                "cannot write the " + std::string(what) + " " + file.string());
    }
}

std::vector<Action> actions_bound_to(const Bindings& bindings, std::string_view name) {
    const std::string wanted = lower_text(name);
    std::vector<Action> actions;
    for (const auto& [id, names] : bindings) {
        // Identifiers that do not parse into an Action bring nothing, even if they hold the name.
        const auto action = parse_action(id);
        if (!action) continue;
        const bool bound = std::any_of(names.begin(), names.end(), [&](const std::string& each) {
            return lower_text(each) == wanted;
        });
        if (bound) actions.push_back(*action);
    }
    return actions;
}

std::vector<std::string> names_bound_to(const Bindings& bindings, std::string_view action) {
    for (const auto& [id, names] : bindings) {
        // Exact, case-sensitive match on the identifier; the first entry wins.
        if (id == action) return names;
    }
    return {};
}

void bind_names(Bindings& bindings, std::string_view action,
                const std::vector<std::string>& names) {
    std::vector<std::string> lowered;
    lowered.reserve(names.size());
    for (const auto& name : names) lowered.push_back(lower_text(name));
    // Replacing in place keeps the action's position, so table order stays stable across reads and
    // writes.
    for (auto& [id, bound] : bindings) {
        if (id == action) {
            bound = std::move(lowered);
            return;
        }
    }
    bindings.emplace_back(std::string(action), std::move(lowered));
}

std::optional<std::string> save_bindings_quietly(const std::function<void()>& save) {
    try {
        save();
        return std::nullopt;
    } catch (const std::system_error& failure) {
        // The system error's own message; other standard exceptions give empty text, and anything
        // else propagates.
        return failure.code().message();
    } catch (const std::exception&) {
        return std::string();
    }
}

}  // namespace moravel
