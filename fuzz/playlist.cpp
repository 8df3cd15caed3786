// Fuzz target: a level's playlist file (S-expressions), found, read and followed the way the
// sound bank does it, without touching audio. A broken playlist may only be refused with the
// playlist reader's own error.
#include <cstddef>
#include <cstdint>

#include "assets/sexp.h"
#include "audio/bank.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& dir = moravel::fuzz::scratch_dir();
    moravel::fuzz::write_input("fuzz.OrbPlayListModel#0.sexp", data, size);
    try {
        // The data root is the scratch folder too, so declarations naming the input itself
        // ("fuzz.OrbPlayListModel#0" with extension "sexp") are found and declared.
        moravel::SoundCatalog catalog(dir, dir);
        catalog.load_playlist("fuzz");
        if (const moravel::PlayList* playlist = catalog.find_playlist("fuzz")) {
            (void)playlist->by_name();
            for (const auto& decl : playlist->sounds) (void)decl.bundle_path();
        }
        (void)catalog.names_with_prefix("foot_");
    } catch (const moravel::SexpError&) {
    }
    return 0;
}
