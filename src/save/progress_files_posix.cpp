// Linux and macOS: the POSIX calls, with a folder's entries forced to disk through a descriptor of
// the folder itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "save/progress_files.h"

namespace moravel::progress_files {

namespace fs = std::filesystem;

int open_file(const fs::path& file, int flags) {
    // O_CLOEXEC keeps the descriptor out of child processes; mode 0644, less the umask, applies
    // only when O_CREAT creates the file.
    return ::open(file.c_str(), flags | O_CLOEXEC, 0644);
}

long read_some(int descriptor, char* into, std::size_t size) {
    return static_cast<long>(::read(descriptor, into, size));
}

long write_some(int descriptor, const char* bytes, std::size_t size) {
    return static_cast<long>(::write(descriptor, bytes, size));
}

int close_file(int descriptor) {
    return ::close(descriptor);
}

int force_to_disk(int descriptor) {
    return ::fsync(descriptor);
}

void sync_folder(const fs::path& folder) {
    // An empty parent path means the save sits in the working folder.
    const fs::path target = folder.empty() ? fs::path(".") : folder;
    // O_DIRECTORY fails unless the target is a folder, whose fsync persists entries such as a
    // rename.
    const int descriptor = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) fail("cannot open folder", target);
    const int synced = ::fsync(descriptor);
    // close may overwrite errno, so fsync's error is kept and restored for fail to report.
    const int error = errno;
    ::close(descriptor);
    errno = error;
    if (synced != 0) fail("cannot force to disk", target);
}

}  // namespace moravel::progress_files
