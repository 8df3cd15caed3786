#include "audio/openal.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "util/dynamic_library.h"
#include "util/host.h"
#include "util/paths.h"

namespace moravel {

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

DynamicLibrary load(const fs::path& path) {
    try {
        return DynamicLibrary(path, ImportSearch::beside_library);
    } catch (const LibraryLoadError& error) {
        throw OpenALError("could not load OpenAL Soft from " + utf8(path) + ": " + error.reason);
    }
}

// Absolute as the system reads it: on Windows with its drive and backslashes, since OpenAL Soft
// finds no data set by a path without a drive.
fs::path absolute_quietly(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

}  // namespace

std::string al_error_name(ALenum code) {
    switch (code) {
        case AL_INVALID_NAME:
            return "INVALID_NAME";
        case AL_INVALID_ENUM:
            return "INVALID_ENUM";
        case AL_INVALID_VALUE:
            return "INVALID_VALUE";
        case AL_INVALID_OPERATION:
            return "INVALID_OPERATION";
        case AL_OUT_OF_MEMORY:
            return "OUT_OF_MEMORY";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(code));
            return text;
        }
    }
}

std::string hrtf_status_text(ALCint status) {
    switch (status) {
        case ALC_HRTF_DISABLED_SOFT:
            return "disabled";
        case ALC_HRTF_ENABLED_SOFT:
            return "enabled";
        case ALC_HRTF_DENIED_SOFT:
            return "denied (device)";
        case ALC_HRTF_REQUIRED_SOFT:
            return "enabled (required)";
        case ALC_HRTF_HEADPHONES_DETECTED_SOFT:
            return "headphones detected";
        case ALC_HRTF_UNSUPPORTED_FORMAT_SOFT:
            return "unsupported";
        default:
            return std::to_string(status);
    }
}

OpenAL::OpenAL(const std::optional<fs::path>& library_path)
    : path(library_path ? *library_path : openal_dll()) {
    std::error_code error;
    if (!fs::exists(path, error)) throw OpenALError("OpenAL Soft not found at " + utf8(path));
    // Loading by the absolute path keeps the loader from searching system folders for a name.
    const fs::path absolute = absolute_quietly(path);
    // Libraries placed beside OpenAL Soft (its own dependencies) must be found when it loads them.
    add_library_search_folder(absolute.parent_path());
    DynamicLibrary library = load(absolute);

    // A missing entry point unloads the library again as `library` goes.
    const auto bind = [&](auto& entry_point, const char* name) {
        void* address = library.symbol(name);
        if (address == nullptr) {
            throw OpenALError("OpenAL Soft at " + utf8(path) + " lacks the entry point " + name);
        }
        entry_point = reinterpret_cast<std::remove_reference_t<decltype(entry_point)>>(address);
    };
#define MORAVEL_OPENAL_BIND(type, name) bind(name, #name);
    MORAVEL_OPENAL_ENTRY_POINTS(MORAVEL_OPENAL_BIND)
#undef MORAVEL_OPENAL_BIND
    library.keep_loaded();
}

void OpenAL::check(const std::string& place) const {
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) throw OpenALError("AL error " + al_error_name(code) + " " + place);
}

void* OpenAL::resolve_efx(const std::string& name) {
    if (auto cached = efx_cache_.find(name); cached != efx_cache_.end()) return cached->second;
    void* address = alGetProcAddress(name.c_str());
    if (address == nullptr) throw OpenALError("EFX entry point " + name + " unavailable");
    efx_cache_.emplace(name, address);
    return address;
}

namespace {

std::vector<ALuint> generate(int count, const std::string& what, auto generator) {
    if (count < 0) throw std::invalid_argument(what + ": negative count " + std::to_string(count));
    std::vector<ALuint> ids(static_cast<size_t>(count), 0);
    if (count > 0) generator(static_cast<ALsizei>(count), ids.data());
    return ids;
}

void release(const std::vector<ALuint>& ids, auto deleter) {
    if (!ids.empty()) deleter(static_cast<ALsizei>(ids.size()), ids.data());
}

}  // namespace

std::vector<ALuint> OpenAL::gen_effects(int count) {
    return generate(count, "gen_effects", efx<LPALGENEFFECTS>("alGenEffects"));
}

void OpenAL::effecti(ALuint effect, ALenum param, ALint value) {
    efx<LPALEFFECTI>("alEffecti")(effect, param, value);
}

void OpenAL::effectf(ALuint effect, ALenum param, ALfloat value) {
    efx<LPALEFFECTF>("alEffectf")(effect, param, value);
}

void OpenAL::delete_effects(const std::vector<ALuint>& effects) {
    release(effects, efx<LPALDELETEEFFECTS>("alDeleteEffects"));
}

std::vector<ALuint> OpenAL::gen_aux_slots(int count) {
    return generate(count, "gen_aux_slots",
                    efx<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots"));
}

void OpenAL::aux_sloti(ALuint slot, ALenum param, ALint value) {
    efx<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti")(slot, param, value);
}

void OpenAL::aux_slotf(ALuint slot, ALenum param, ALfloat value) {
    efx<LPALAUXILIARYEFFECTSLOTF>("alAuxiliaryEffectSlotf")(slot, param, value);
}

void OpenAL::delete_aux_slots(const std::vector<ALuint>& slots) {
    release(slots, efx<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots"));
}

std::vector<ALuint> OpenAL::gen_filters(int count) {
    return generate(count, "gen_filters", efx<LPALGENFILTERS>("alGenFilters"));
}

void OpenAL::filteri(ALuint filter, ALenum param, ALint value) {
    efx<LPALFILTERI>("alFilteri")(filter, param, value);
}

void OpenAL::filterf(ALuint filter, ALenum param, ALfloat value) {
    efx<LPALFILTERF>("alFilterf")(filter, param, value);
}

void OpenAL::delete_filters(const std::vector<ALuint>& filters) {
    release(filters, efx<LPALDELETEFILTERS>("alDeleteFilters"));
}

std::string hrtf_paths_value(const std::vector<fs::path>& folders) {
    // OpenAL Soft splits the list at commas and searches its own default folders too when the
    // list ends in one: the system's sets (Debian's default-44100) and, on Windows, its built-in.
    std::string value;
    for (const fs::path& folder : folders) {
        value += utf8(absolute_quietly(folder).make_preferred()) + ",";
    }
    return value;
}

fs::path write_alsoft_config(const fs::path& hrtf_dir, const fs::path& file_path,
                             const std::optional<std::string>& default_hrtf, int period_size,
                             int periods, const std::vector<fs::path>& more_hrtf_dirs) {
    std::vector<fs::path> folders{hrtf_dir};
    folders.insert(folders.end(), more_hrtf_dirs.begin(), more_hrtf_dirs.end());
    if (file_path.has_parent_path()) fs::create_directories(file_path.parent_path());
    // OpenAL Soft may be reading the old file at this very moment (in another process, too):
    // the new text goes to a file of this process's own and replaces the old one in one rename.
    fs::path temporary = file_path;
    temporary += "." + std::to_string(process_id()) + ".tmp";
    auto discard = [&] {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    };
    {
        // Text mode gives the platform's line ending.
        std::ofstream file(temporary, std::ios::out | std::ios::trunc);
        if (!file) {
            throw fs::filesystem_error("cannot open the OpenAL Soft configuration for writing",
                                       temporary, std::error_code(errno, std::generic_category()));
        }
        file << "# Generated by Moravel. Do not edit;\n"
             << "# write_alsoft_config regenerates this file at every start.\n"
             << "[general]\n"
             << "stereo-encoding = hrtf\n"
             // "true" would overrule an application that asks for HRTF off (OpenAL Soft 1.19);
             // the engine asks for it on whenever the player wants it.
             << "hrtf = auto\n"
             << "hrtf-paths = " << hrtf_paths_value(folders) << "\n"
             << "period_size = " << period_size << "\n"
             << "periods = " << periods << "\n"
             << "output-limiter = true\n"
             << "dither = true\n";
        if (default_hrtf) file << "default-hrtf = " << *default_hrtf << "\n";
        file.close();
        if (!file) {
            discard();
            throw fs::filesystem_error("cannot write the OpenAL Soft configuration", temporary,
                                       std::make_error_code(std::errc::io_error));
        }
    }
    std::error_code error;
    fs::rename(temporary, file_path, error);
    if (error) {
        discard();
        throw fs::filesystem_error("cannot replace the OpenAL Soft configuration", temporary,
                                   file_path, error);
    }
    return file_path;
}

std::vector<std::string> list_hrtfs(OpenAL& al, ALCdevice* device) {
    ALCint count = 0;
    al.alcGetIntegerv(device, ALC_NUM_HRTF_SPECIFIERS_SOFT, 1, &count);
    // A device that does not know the query leaves an ALC error behind; clear it with the answer.
    if (al.alcGetError(device) != ALC_NO_ERROR || count <= 0) return {};
    const auto get_string = al.alc_extension<LPALCGETSTRINGISOFT>(device, "alcGetStringiSOFT");
    if (get_string == nullptr) return {};
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (ALCint index = 0; index < count; ++index) {
        const ALCchar* name = get_string(device, ALC_HRTF_SPECIFIER_SOFT, index);
        names.emplace_back(name != nullptr ? name : "");
    }
    return names;
}

ALCdevice* loopback_device(OpenAL& al, const std::optional<std::string>& device_name) {
    const auto open =
        al.alc_extension<LPALCLOOPBACKOPENDEVICESOFT>(nullptr, "alcLoopbackOpenDeviceSOFT");
    if (open == nullptr) throw OpenALError("ALC_SOFT_loopback unavailable");
    return open(device_name ? device_name->c_str() : nullptr);
}

std::vector<float> render_samples(OpenAL& al, ALCdevice* device, int frame_count,
                                  int channel_count) {
    const auto render = al.alc_extension<LPALCRENDERSAMPLESSOFT>(device, "alcRenderSamplesSOFT");
    if (render == nullptr) throw OpenALError("alcRenderSamplesSOFT unavailable");
    if (frame_count < 0 || channel_count <= 0) {
        throw std::invalid_argument("render_samples: " + std::to_string(frame_count) +
                                    " frames of " + std::to_string(channel_count) + " channels");
    }
    std::vector<float> samples(static_cast<size_t>(frame_count) * channel_count, 0.0f);
    if (frame_count > 0) render(device, samples.data(), frame_count);
    return samples;
}

}  // namespace moravel
