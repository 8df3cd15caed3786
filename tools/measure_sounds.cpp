// measure_sounds: how the campaign's sounds come out through the head. For every placed sound of
// a data tree, renders it through the engine (loopback, the HRTF data set, the shared reverb) at
// 100 level units to the left, right, front and back of the listener, and prints the level
// difference between the ears and the floor the sound must reach; with --analyse, prints for
// each file named its spectral centroid, attack time, share of energy above 2 kHz and levels.
// With --reverb, every sound also sends to the shared reverb, as a collectible's beacon does.
// Usage: measure_sounds [--reverb] [--data DIR | --file FILE...] [--hrtf-dir DIR]
//        measure_sounds --analyse FILE...
// Exit code 0, 1 when a placed sound is under its floor or a file cannot be read.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/analysis.h"
#include "audio/engine.h"
#include "audio/loader.h"
#include "audio/placement.h"
#include "lint/audio.h"
#include "util/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace moravel;

int analyse(const std::vector<std::string>& files) {
    std::printf("%-44s %9s %9s %7s %7s %7s\n", "file", "centroid", "attack", ">2kHz", "level",
                "peak");
    int code = 0;
    for (const std::string& file : files) {
        try {
            Pcm pcm = decode(file);
            std::vector<float> x = mono_samples(pcm);
            std::printf("%-44s %7.0f Hz %6.2f ms %6.1f%% %7.1f %7.1f\n",
                        fs::path(file).filename().c_str(), spectral_centroid(x, pcm.sample_rate),
                        attack_seconds(x, pcm.sample_rate) * 1000.0,
                        energy_share_above(x, pcm.sample_rate, PLACEMENT_CUE_HZ) * 100.0,
                        gated_level_dbfs(x, pcm.sample_rate), peak_dbfs(x));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "measure_sounds: %s: %s\n", file.c_str(), error.what());
            code = 1;
        }
    }
    return code;
}

int place(const std::vector<PlacedSound>& sounds, const fs::path& hrtf_dir, bool send) {
    AudioEngineOptions options;
    options.hrtf_dir = hrtf_dir;
    AudioEngine engine(options);
    engine.open(/*hrtf_required=*/true, /*loopback=*/true);
    std::printf("%-34s %5s %8s %8s %8s %8s %8s %7s\n", "sound", "floor", "ILD side", "left",
                "right", "front", "back", ">2kHz");
    int code = 0;
    for (const PlacedSound& sound : sounds) {
        Placement p = measure_placement(engine, sound.file, PLACEMENT_DISTANCE, send);
        Pcm pcm = decode(sound.file);
        double share = energy_share_above(mono_samples(pcm), pcm.sample_rate, PLACEMENT_CUE_HZ);
        bool under = p.side() < sound.floor_db();
        code = under ? 1 : code;
        std::printf("%-34s %5.0f %8.1f %8.1f %8.1f %8.1f %8.1f %6.1f%%%s\n", sound.name.c_str(),
                    sound.floor_db(), p.side(), p.left, p.right, p.front, p.back, share * 100.0,
                    under ? "  UNDER" : "");
    }
    engine.close();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "--analyse")
            return analyse(std::vector<std::string>(args.begin() + 1, args.end()));
        fs::path data = resource("gamedata");
        fs::path hrtf_dir = "hrtf";
        std::vector<PlacedSound> files;
        bool send = false;
        if (!args.empty() && args[0] == "--reverb") {
            send = true;
            args.erase(args.begin());
        }
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--data") {
                data = args[i + 1];
            } else if (args[i] == "--hrtf-dir") {
                hrtf_dir = args[i + 1];
            } else if (args[i] == "--file") {
                files.push_back({fs::path(args[i + 1]).stem().string(), args[i + 1], true});
            } else {
                std::fprintf(stderr,
                             "usage: measure_sounds [--reverb] [--data DIR | --file FILE...] "
                             "[--hrtf-dir DIR]\n"
                             "       measure_sounds --analyse FILE...\n");
                return 2;
            }
        }
        return place(files.empty() ? placed_sounds(data) : files, hrtf_dir, send);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "measure_sounds: %s\n", error.what());
        return 1;
    }
}
