/*
 * Makes one scratch folder per process on first use and removes it at exit; write_input replaces a
 * named file there with the given bytes and throws if writing fails, and remove_input deletes one
 * quietly.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace moravel::fuzz {

namespace {

std::filesystem::path make_scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "moravel-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the string in place, so the string itself becomes the
    // folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    std::filesystem::path dir = pattern;
    // Worker processes of a forked run each make their own; each removes only its own.
    static const pid_t owner = ::getpid();
    static std::filesystem::path to_remove;
    to_remove = dir;
    std::atexit([] {
        // A forked child inherits this exit handler, so the pid check stops it from deleting the
        // folder that belongs to its parent.
        if (::getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(to_remove, ignored);
    });
    return dir;
}

}  // namespace

const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = make_scratch_dir();
    return dir;
}

std::filesystem::path write_input(std::string_view name, const std::uint8_t* data,
                                  std::size_t size) {
    std::filesystem::path file = scratch_dir() / std::string(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so a failure while flushing is also reported.
    if (!out) throw std::runtime_error("cannot write the fuzz input " + file.string());
    return file;
}

void remove_input(std::string_view name) {
    std::error_code ignored;
    std::filesystem::remove(scratch_dir() / std::string(name), ignored);
}

}  // namespace moravel::fuzz
