/*
 * Locates, reads and writes the player's JSON config files. config_folder falls back to
 * writable_root()/config when config_dir throws a filesystem error. read_config_file turns every
 * failure into a ConfigRead status with a reason, which failed also passes to note.
 * write_config_file writes a ".tmp" sibling and hands it to replace_file; on failure it removes
 * the temporary and restores errno.
 */
#include "util/config_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "util/host.h"
#include "util/paths.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace moravel {

fs::path config_folder() {
    try {
        return config_dir();
    } catch (const fs::filesystem_error&) {
        return writable_root() / "config";
    }
}

fs::path config_file_path(std::string_view name) {
    return config_folder() / fs::path(name);
}

namespace {

ConfigRead failed(ConfigStatus status, std::string reason, const ConfigNote& note) {
    ConfigRead result;
    result.status = status;
    result.reason = std::move(reason);
    if (note) note(result.reason);
    return result;
}

// errno is cleared before each step whose cause is wanted, so a zero here means the stream failed
// without a system cause, and a generic reason is used instead.
std::string system_reason() {
    return errno != 0 ? std::generic_category().message(errno) : "input/output error";
}

}  // namespace

ConfigRead read_config_file(const fs::path& file, const ConfigNote& note) {
    std::error_code error;
    const bool exists = fs::exists(file, error);
    // A missing file is MISSING and is not told to note. When existence cannot be checked, the
    // read goes on and reports the system's reason.
    if (!error && !exists) return ConfigRead{};
    if (fs::is_directory(file, error)) {
        return failed(ConfigStatus::UNREADABLE, "cannot read " + file.string() + ": a folder",
                      note);
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    std::string text;
    // The whole file is read as raw bytes. A file that fails to open leaves text empty and is
    // caught by the check below.
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
        return failed(ConfigStatus::UNREADABLE,
                      "cannot read " + file.string() + ": " + system_reason(), note);
    }
    if (json_nested_deeper_than(text)) {
        // Nothing of ours nests this deep, and copying or printing such a value would exhaust
        // the stack.
        return failed(ConfigStatus::MALFORMED,
                      file.string() + " is nested more than " + std::to_string(MAX_JSON_NESTING) +
                          " levels deep",
                      note);
    }
    try {
        ConfigRead result;
        // Parsing happens only after the depth check, and any nlohmann exception it throws becomes
        // MALFORMED.
        result.value = nlohmann::json::parse(text);
        result.status = ConfigStatus::READ;
        return result;
    } catch (const nlohmann::json::exception& failure) {
        return failed(ConfigStatus::MALFORMED, file.string() + " is not JSON: " + failure.what(),
                      note);
    }
}

std::string config_text(const nlohmann::json& value) {
    return value.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string config_text(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

bool write_config_file(const fs::path& file, std::string_view text, const ConfigNote& note) {
    std::error_code error;
    // A failure to create the folder is ignored here; the open below then fails and carries the
    // reason.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
    fs::path temporary = file;
    temporary += ".tmp";
    auto fail = [&](const std::string& reason) {
        // The caller may tell the player why: the cause outlives the clean-up.
        const int cause = errno;
        fs::remove(temporary, error);
        if (note) note("cannot write " + file.string() + ": " + reason);
        errno = cause;
        return false;
    };
    errno = 0;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (out) out.flush();
        // The reason is taken before close, since closing can change errno.
        if (!out) {
            const std::string reason = system_reason();
            out.close();
            return fail(reason);
        }
    }
    // Only a temporary file that was completely written and flushed reaches replace_file, and a
    // nonzero result counts as failure.
    if (replace_file(temporary, file) != 0) return fail(system_reason());
    return true;
}

}  // namespace moravel
