/*
 * Runs the moravel-hrtf command. hrtf_main parses the arguments and answers --help or --version at
 * once. Otherwise run checks the set name, refuses to overwrite an existing set without --replace,
 * and calls convert, which reads the SOFA file, builds the HRTF data set and writes it as NAME.mhr
 * in the player's folder. Usage errors return 2 with the usage text, any other exception during
 * the run returns 1 with its message, and success returns 0.
 */
#include "sofa/player_set.h"

#include <optional>
#include <stdexcept>

#include "audio/engine.h"
#include "audio/hrtf_builder.h"
#include "sofa/sofa.h"
#include "util/paths.h"
#include "util/version.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path input;
    std::optional<std::string> name;
    bool replace = false;
    bool help = false;
    bool version = false;
};

// Any argument not starting with "--" counts as a file, including a single-dash one other than -h.
// Exactly one file is required unless help or version was asked for.
Options parse(const std::vector<std::string>& args) {
    Options options;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--replace") {
            options.replace = true;
        } else if (arg == "--name") {
            // The word after --name is taken as the name even when it starts with "--".
            if (++i == args.size()) throw std::invalid_argument("--name needs a name");
            options.name = args[i];
        } else if (arg.starts_with("--")) {
            throw std::invalid_argument("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    // Help and version skip the file count, so "--help a b" still prints the usage.
    if (options.help || options.version) return options;
    if (files.size() != 1) throw std::invalid_argument("one SOFA file is needed");
    options.input = files.front();
    return options;
}

// Builds the set and writes it; returns the number of directions it holds.
std::size_t convert(const fs::path& input, const fs::path& output) {
    // OpenAL Soft 1.19 uses a set only at the device's rate, which the game asks to be 44100 Hz.
    const HrirMeasurements measurements = read_sofa(input, /*resample=*/true);
    const MhrDataSet set = build_hrtf(measurements);
    fs::create_directories(output.parent_path());
    write_mhr(set, output);
    std::size_t directions = 0;
    // Directions are summed over every elevation ring: rings of 1, 8 and 8 azimuths give 17.
    for (const MhrElevation& ring : set.elevations) directions += ring.azimuths.size();
    return directions;
}

int run(const Options& options, std::ostream& out) {
    // The default name is the input's stem: /x/ears.sofa gives "ears".
    const std::string name = options.name ? *options.name : options.input.stem().string();
    // An empty reason means the name is acceptable.
    if (const std::string why = bad_set_name(name); !why.empty()) {
        throw std::runtime_error("cannot name the set '" + name + "': " + why +
                                 "; give another with --name");
    }
    const fs::path output = player_hrtf_dir() / (name + ".mhr");
    std::error_code error;
    // With the error_code, a failed check makes exists return false instead of throwing.
    if (fs::exists(output, error) && !options.replace) {
        throw std::runtime_error(output.string() +
                                 " already exists; add --replace to overwrite it, or --name to "
                                 "give the new set another name");
    }
    // convert creates the player's folder before writing the set into it.
    const std::size_t directions = convert(options.input, output);
    out << "moravel-hrtf: wrote " << output.string() << " (" << directions
        << " directions, 44100 Hz).\n"
        << "Start Moravel and choose \"3D sound, " << name << "\" in the options.\n";
    return 0;
}

}  // namespace

// Built at each call because it includes the player's folder path.
std::string hrtf_usage() {
    return "usage: moravel-hrtf [--name NAME] [--replace] FILE.sofa\n"
           "       moravel-hrtf --help | --version\n"
           "Converts your own head-related measurements (a SOFA file, convention\n"
           "SimpleFreeFieldHRIR) into a 3D sound for Moravel, written as NAME.mhr in\n"
           "  " +
           player_hrtf_dir().string() +
           "\n"
           "where the game finds it at its next start (options, \"3D sound\").\n"
           "  --name NAME  the set's name (default: the file's name without .sofa)\n"
           "  --replace    overwrite a set of that name made before\n"
           "Exit codes: 0 written, 1 the file could not be converted, 2 usage errors.\n";
}

// Returns why a name is refused, or an empty string when it is acceptable. The checks keep
// NAME.mhr inside the player's folder and keep the name clear of the "off" choice and of the
// default set name.
std::string bad_set_name(const std::string& name) {
    if (name.empty()) return "a set needs a name";
    if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
        return "a name cannot be a path";
    if (name == HRTF_OFF) return "\"off\" is the choice without 3D sound";
    if (name == AudioEngineOptions{}.hrtf_name) return "that is the game's own set";
    return {};
}

int hrtf_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    try {
        options = parse(args);
    } catch (const std::invalid_argument& error) {
        err << "moravel-hrtf: " << error.what() << "\n" << hrtf_usage();
        return 2;
    }
    if (options.help) {
        out << hrtf_usage();
        return 0;
    }
    if (options.version) {
        out << version_line("moravel-hrtf") << "\n";
        return 0;
    }
    // Any std::exception from the name check, the existence test, reading, building or writing
    // ends with 1.
    try {
        return run(options, out);
    } catch (const std::exception& error) {
        err << "moravel-hrtf: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace moravel
