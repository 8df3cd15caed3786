// make_hrtf: turns measured head-related impulse responses (a SOFA file) into the OpenAL Soft
// HRTF data set the game loads. Usage: make_hrtf [--left-only] [--resample] INPUT.sofa OUTPUT.mhr
// Exit code 0 on success, 1 on any failure (the message says which file and why).
#include <mysofa.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/hrtf_builder.h"

namespace {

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

struct SofaDeleter {
    void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};
using SofaPointer = std::unique_ptr<MYSOFA_HRTF, SofaDeleter>;

std::string sofa_error(int code) {
    switch (code) {
        case MYSOFA_INVALID_FORMAT:
            return "not a SOFA file (no HDF5/netCDF-4 data found)";
        case MYSOFA_UNSUPPORTED_FORMAT:
            return "uses a SOFA/HDF5 feature libmysofa cannot read";
        case MYSOFA_NO_MEMORY:
            return "out of memory while reading";
        case MYSOFA_READ_ERROR:
            return "cannot be read";
        case MYSOFA_INVALID_ATTRIBUTES:
            return "is not a set of free-field HRIR measurements (SOFA convention "
                   "SimpleFreeFieldHRIR expected)";
        case MYSOFA_INVALID_DIMENSIONS:
        case MYSOFA_INVALID_DIMENSION_LIST:
            return "has inconsistent SOFA dimensions";
        case MYSOFA_INVALID_COORDINATE_TYPE:
            return "uses an unknown coordinate type";
        case MYSOFA_ONLY_THE_SAME_SAMPLING_RATE_SUPPORTED:
            return "has more than one sample rate";
        case MYSOFA_INVALID_RECEIVER_POSITIONS:
        case MYSOFA_RECEIVERS_WITH_RCI_SUPPORTED:
        case MYSOFA_RECEIVERS_WITH_CARTESIAN_SUPPORTED:
            return "does not describe two ears as receivers";
        default:
            return "is not a usable SOFA file (libmysofa error " + std::to_string(code) + ")";
    }
}

SofaPointer load_sofa(const std::string& path, bool resample) {
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path + ": no such file");
    int error = MYSOFA_OK;
    SofaPointer hrtf(mysofa_load(path.c_str(), &error));
    if (!hrtf || error != MYSOFA_OK) throw std::runtime_error(path + ": " + sofa_error(error));
    error = mysofa_check(hrtf.get());
    if (error != MYSOFA_OK) throw std::runtime_error(path + ": " + sofa_error(error));
    if (hrtf->R != 2)
        throw std::runtime_error(path + ": " + std::to_string(hrtf->R) +
                                 " receivers; two ears are needed");
    if (hrtf->DataSamplingRate.elements < 1)
        throw std::runtime_error(path + ": states no sample rate");
    if (resample && hrtf->DataSamplingRate.values[0] != moravel::kHrtfSampleRate) {
        error = mysofa_resample(hrtf.get(), static_cast<float>(moravel::kHrtfSampleRate));
        if (error != MYSOFA_OK) throw std::runtime_error(path + ": cannot be resampled");
    }
    mysofa_tospherical(hrtf.get());
    return hrtf;
}

// The delay SOFA stores per receiver, for all measurements (I x R) or per measurement (M x R).
double stored_delay(const MYSOFA_HRTF& hrtf, unsigned measurement, unsigned ear) {
    const MYSOFA_ARRAY& delays = hrtf.DataDelay;
    if (delays.elements == hrtf.M * hrtf.R) return delays.values[measurement * hrtf.R + ear];
    if (delays.elements == hrtf.R) return delays.values[ear];
    return 0.0;
}

moravel::HrirMeasurements to_measurements(const MYSOFA_HRTF& hrtf, const std::string& path) {
    if (hrtf.SourcePosition.elements != hrtf.M * 3 || hrtf.DataIR.elements != hrtf.M * 2 * hrtf.N)
        throw std::runtime_error(path +
                                 ": source positions or responses do not match the "
                                 "number of measurements");
    const double rate = hrtf.DataSamplingRate.values[0];
    moravel::HrirMeasurements set;
    set.source = path;
    set.sample_rate =
        std::isfinite(rate) && rate > 0.0 ? static_cast<std::uint32_t>(std::lround(rate)) : 0;
    for (unsigned m = 0; m < hrtf.M; ++m) {
        const float* position = hrtf.SourcePosition.values + 3 * m;
        const float* left = hrtf.DataIR.values + (2 * m) * hrtf.N;
        const float* right = left + hrtf.N;
        set.directions.push_back(moravel::HrirMeasurement{
            position[0], position[1], position[2], std::vector<float>(left, left + hrtf.N),
            std::vector<float>(right, right + hrtf.N), stored_delay(hrtf, m, 0),
            stored_delay(hrtf, m, 1)});
    }
    return set;
}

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
        std::fprintf(stderr, "make_hrtf: %s\n%s", error.what(), kUsage);
        return 1;
    }
    try {
        const SofaPointer hrtf = load_sofa(arguments.input, arguments.resample);
        moravel::HrirMeasurements measurements = to_measurements(*hrtf, arguments.input);
        if (measurements.sample_rate != moravel::kHrtfSampleRate && !arguments.resample)
            throw std::runtime_error(arguments.input + ": measured at " +
                                     std::to_string(measurements.sample_rate) +
                                     " Hz; the data set must be at 44100 Hz (run again with "
                                     "--resample to convert it)");
        const moravel::MhrDataSet set = moravel::build_hrtf(measurements, arguments.options);
        moravel::write_mhr(set, arguments.output);
        std::size_t responses = 0;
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
