#include "util/config_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "util/paths.h"

namespace fs = std::filesystem;

namespace moravel {

fs::path config_file_path(std::string_view name) {
    try {
        return config_dir() / fs::path(name);
    } catch (const fs::filesystem_error&) {
        return writable_root() / "config" / fs::path(name);
    }
}

ConfigRead read_config_file(const fs::path& file) {
    ConfigRead result;
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (!error && !exists) return result;
    if (fs::is_directory(file, error)) {
        result.status = ConfigStatus::UNREADABLE;
        result.reason = file.string() + " is a folder";
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
        result.status = ConfigStatus::UNREADABLE;
        result.reason = "cannot read " + file.string();
        return result;
    }
    try {
        result.value = nlohmann::json::parse(text);
        result.status = ConfigStatus::READ;
    } catch (const nlohmann::json::exception& failure) {
        result.status = ConfigStatus::MALFORMED;
        result.reason = failure.what();
        result.value = nullptr;
    }
    return result;
}

std::string config_text(const nlohmann::json& value) {
    return value.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string config_text(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

bool write_config_file(const fs::path& file, std::string_view text) {
    std::error_code error;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (out) out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace moravel
