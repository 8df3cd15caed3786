// Windows: the C runtime's descriptors, opened by wide path. A folder has no descriptor to force
// to disk: NTFS journals its entries itself.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "save/progress_files.h"

namespace moravel::progress_files {

namespace fs = std::filesystem;

int open_file(const fs::path& file, int flags) {
    return ::_wopen(file.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long read_some(int descriptor, char* into, std::size_t size) {
    return ::read(descriptor, into, static_cast<unsigned>(size));
}

long write_some(int descriptor, const char* bytes, std::size_t size) {
    return ::write(descriptor, bytes, static_cast<unsigned>(size));
}

int close_file(int descriptor) {
    return ::close(descriptor);
}

int force_to_disk(int descriptor) {
    return ::_commit(descriptor);
}

void sync_folder(const fs::path&) {}

}  // namespace moravel::progress_files
