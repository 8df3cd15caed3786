// make_hrtf: turns measured head-related impulse responses (a SOFA file) into the OpenAL Soft
// HRTF data set the game loads. Usage: make_hrtf [--left-only] [--resample] INPUT.sofa OUTPUT.mhr
// Exit code 0 on success, 1 on any failure (the message says which file and why).
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/hrtf_builder.h"
#include "sofa/sofa.h"

namespace {

// Printed after each argument error, under the line that names the problem.
const char kUsage[] =
    "usage: make_hrtf [--left-only] [--resample] INPUT.sofa OUTPUT.mhr\n"
    "  Builds an OpenAL Soft HRTF data set (MinPHR02, 44100 Hz) from SOFA measurements.\n"
    "  --left-only  store the left ear only; the right ear is its mirror image\n"
    "  --resample   accept measurements at another sample rate and resample them to 44100 Hz\n";

struct Arguments {
    std::string input;
    std::string output;
    moravel::HrtfBuildOptions options;
    bool resample = false;
};

// Flags may come before, between or after the two file names; any other text starting with "--" is
// refused.
Arguments parse_arguments(int argc, char** argv) {
    Arguments arguments;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--left-only")
            arguments.options.left_only = true;
        else if (argument == "--resample")
            arguments.resample = true;
        else if (argument.starts_with("--"))
            throw std::invalid_argument("unknown option " + argument);
        else
            files.push_back(argument);
    }
    // Exactly two plain arguments are accepted, read as input first and output second.
    if (files.size() != 2) throw std::invalid_argument("an input and an output file are needed");
    arguments.input = files[0];
    arguments.output = files[1];
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    try {
        arguments = parse_arguments(argc, argv);
    } catch (const std::invalid_argument& error) {
        // Only argument errors print the usage text; later failures print just the message.
        std::fprintf(stderr, "make_hrtf: %s\n%s", error.what(), kUsage);
        return 1;
    }
    try {
        const moravel::HrirMeasurements measurements =
            moravel::read_sofa(arguments.input, arguments.resample);
        // A file at another rate fails here unless --resample was given.
        if (measurements.sample_rate != moravel::kHrtfSampleRate && !arguments.resample)
            throw std::runtime_error(arguments.input + ": measured at " +
                                     std::to_string(measurements.sample_rate) +
                                     " Hz; the data set must be at 44100 Hz (run again with "
                                     "--resample to convert it)");
        const moravel::MhrDataSet set = moravel::build_hrtf(measurements, arguments.options);
        moravel::write_mhr(set, arguments.output);
        std::size_t responses = 0;
        // The printed direction count is the sum of the azimuths over all elevation rings.
        for (const auto& ring : set.elevations) responses += ring.azimuths.size();
        std::printf("make_hrtf: wrote %s: %zu elevations, %zu directions, %u taps, %u Hz, %.2f m\n",
                    arguments.output.c_str(), set.elevations.size(), responses, set.taps,
                    set.sample_rate, set.distance_mm / 1000.0);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_hrtf: %s\n", error.what());
        return 1;
    }
}
