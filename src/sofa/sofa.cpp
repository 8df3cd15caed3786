/*
 * Reads a SOFA file through libmysofa into HrirMeasurements. read_sofa has load open, check and,
 * if asked, resample the file, and then to_measurements copies each measurement's position, its
 * two responses and its delays. The libmysofa handle sits in a unique_ptr whose deleter calls
 * mysofa_free, so it is freed even when a later check throws. Every failure becomes a
 * std::runtime_error that starts with the path, and sofa_error turns libmysofa codes into the
 * sentence that follows it.
 */
#include "sofa/sofa.h"

#include <mysofa.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace moravel {

namespace {

struct SofaDeleter {
    void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};
using SofaPointer = std::unique_ptr<MYSOFA_HRTF, SofaDeleter>;

// Gives the reason that follows "path: ". Codes not listed fall back to a generic sentence that
// carries the raw code, so an unexpected failure can still be told apart.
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

SofaPointer load(const std::string& path, bool resample) {
    // The error_code overload keeps is_regular_file from throwing, so a path that cannot be
    // examined is reported as missing.
    std::error_code error_code;
    if (!std::filesystem::is_regular_file(path, error_code))
        throw std::runtime_error(path + ": no such file");
    int error = MYSOFA_OK;
    SofaPointer hrtf(mysofa_load(path.c_str(), &error));
    // A load counts only when it returns a handle and also reports MYSOFA_OK.
    if (!hrtf || error != MYSOFA_OK) throw std::runtime_error(path + ": " + sofa_error(error));
    error = mysofa_check(hrtf.get());
    if (error != MYSOFA_OK) throw std::runtime_error(path + ": " + sofa_error(error));
    // Exactly two receivers, the left and right ear; to_measurements splits each measurement's
    // response into these two halves.
    if (hrtf->R != 2)
        throw std::runtime_error(path + ": " + std::to_string(hrtf->R) +
                                 " receivers; two ears are needed");
    // values[0] is read below and again in to_measurements, so an empty rate array has to be
    // refused here.
    if (hrtf->DataSamplingRate.elements < 1)
        throw std::runtime_error(path + ": states no sample rate");
    // Only the first stated rate is compared, and resampling happens only when the caller asks for
    // it.
    if (resample && hrtf->DataSamplingRate.values[0] != kHrtfSampleRate) {
        error = mysofa_resample(hrtf.get(), static_cast<float>(kHrtfSampleRate));
        if (error != MYSOFA_OK) throw std::runtime_error(path + ": cannot be resampled");
    }
    // After this conversion the positions are spherical, so to_measurements copies angles and a
    // distance rather than Cartesian coordinates.
    mysofa_tospherical(hrtf.get());
    return hrtf;
}

// The delay SOFA stores per receiver, for all measurements (I x R) or per measurement (M x R).
double stored_delay(const MYSOFA_HRTF& hrtf, unsigned measurement, unsigned ear) {
    const MYSOFA_ARRAY& delays = hrtf.DataDelay;
    // M x R layout: measurement m, ear e sits at m*R + e. For example, m=3 and ear 1 give index 7.
    // An R-sized array is shared by all measurements, and any other size gives a delay of 0.
    if (delays.elements == hrtf.M * hrtf.R) return delays.values[measurement * hrtf.R + ear];
    if (delays.elements == hrtf.R) return delays.values[ear];
    return 0.0;
}

HrirMeasurements to_measurements(const MYSOFA_HRTF& hrtf, const std::string& path) {
    // The sizes are checked before any pointer arithmetic. For example, M=100 and N=256 need 300
    // coordinates and 51200 samples.
    if (hrtf.SourcePosition.elements != hrtf.M * 3 || hrtf.DataIR.elements != hrtf.M * 2 * hrtf.N)
        throw std::runtime_error(path +
                                 ": source positions or responses do not match the "
                                 "number of measurements");
    const double rate = hrtf.DataSamplingRate.values[0];
    HrirMeasurements set;
    set.source = path;
    // A rate that is not finite or not positive is stored as 0. Any other rate is rounded to whole
    // Hz, so 44100.4 becomes 44100.
    set.sample_rate =
        std::isfinite(rate) && rate > 0.0 ? static_cast<std::uint32_t>(std::lround(rate)) : 0;
    for (unsigned m = 0; m < hrtf.M; ++m) {
        const float* position = hrtf.SourcePosition.values + 3 * m;
        // Responses lie measurement by measurement, left ear first: measurement m's left response
        // starts at 2*m*N, and its right one starts N samples later.
        const float* left = hrtf.DataIR.values + (2 * m) * hrtf.N;
        const float* right = left + hrtf.N;
        set.directions.push_back(HrirMeasurement{
            position[0], position[1], position[2], std::vector<float>(left, left + hrtf.N),
            std::vector<float>(right, right + hrtf.N), stored_delay(hrtf, m, 0),
            stored_delay(hrtf, m, 1)});
    }
    return set;
}

}  // namespace

HrirMeasurements read_sofa(const std::filesystem::path& path, bool resample) {
    const std::string name = path.string();
    // The handle stays alive until to_measurements has copied every value out of it, and it is
    // freed on return.
    const SofaPointer hrtf = load(name, resample);
    return to_measurements(*hrtf, name);
}

}  // namespace moravel
