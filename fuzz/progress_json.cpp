// Fuzz target: the saved progress, config/progress.json with its backup, loaded as the program
// loads it and then written once, which reads the save on disk again to merge it. The input
// is the save; when it holds a form feed, the bytes after the first one are the backup.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "save/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* split = static_cast<const std::uint8_t*>(std::memchr(data, '\f', size));
    const std::size_t save_size = split ? static_cast<std::size_t>(split - data) : size;
    moravel::fuzz::write_input("progress.json", data, save_size);
    if (split) {
        moravel::fuzz::write_input("progress.json.bak", split + 1, size - save_size - 1);
    } else {
        moravel::fuzz::remove_input("progress.json.bak");
    }
    moravel::GameProgress progress(moravel::fuzz::scratch_dir());
    // What the menus and the driver ask of a loaded save.
    (void)progress.last_unlocked_level();
    (void)progress.get_last_playlist();
    (void)progress.is_level_unlocked("mv1_2");
    (void)progress.is_level_completed("mv1_1");
    (void)progress.can_skip_sound("narration");
    (void)progress.get_dilemma_status("dilemma");
    progress.save_last_playlist("mv1_1");
    return 0;
}
