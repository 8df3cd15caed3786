// The file calls the progress store makes, each system's own (progress_files_posix.cpp,
// progress_files_windows.cpp): plain descriptors, opened in binary and never inherited by a child
// process. Each answers as POSIX does: -1 with errno set on failure.
#pragma once

#include <cstddef>
#include <filesystem>

namespace moravel::progress_files {

// `flags` are <fcntl.h>'s O_ flags; a created file may be read and written by its owner.
int open_file(const std::filesystem::path& file, int flags);
// What one read or write call moved: a byte count, 0 at the end of the file, or -1.
long read_some(int descriptor, char* into, std::size_t size);
long write_some(int descriptor, const char* bytes, std::size_t size);
int close_file(int descriptor);
// Returns once the file's bytes are on the disk.
int force_to_disk(int descriptor);

// Makes a rename or a new entry in `folder` (the working folder when empty) survive a power cut;
// throws std::system_error through fail() when it cannot.
void sync_folder(const std::filesystem::path& folder);

// Throws std::system_error with errno: "<what> '<file>'".
[[noreturn]] void fail(const char* what, const std::filesystem::path& file);

}  // namespace moravel::progress_files
