// The one contact with OpenAL Soft: loads its shared library from an explicit path, binds the
// entry points the audio code calls, resolves the EFX and extension functions at run time, and
// reports pending AL errors as OpenALError. It holds no audio state: the audio engine owns the one
// OpenAL object and every device, context, source, buffer, effect and slot made through it.
// Numbers are OpenAL's own: object ids are ALuint names, gains linear, times in seconds.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// AL_SOFT_direct_channels_remix is newer than some installed headers; its values are fixed by the
// published extension.
#ifndef AL_DROP_UNMATCHED_SOFT
#define AL_DROP_UNMATCHED_SOFT 0x0001
#endif
#ifndef AL_REMIX_UNMATCHED_SOFT
#define AL_REMIX_UNMATCHED_SOFT 0x0002
#endif

namespace moravel {

// The audio layer's one error type; the message names the step that failed.
class OpenALError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "INVALID_NAME" … "OUT_OF_MEMORY" for the five AL error codes, else the code as "0x" + lower hex.
std::string al_error_name(ALenum code);

// The console text for an ALC_HRTF_STATUS_SOFT value ("disabled", "enabled", …, else the number).
std::string hrtf_status_text(ALCint status);

// The core entry points the system calls, each with its function-pointer type: the one list from
// which the members of OpenAL and their binding both come.
#define MORAVEL_OPENAL_ENTRY_POINTS(X)                  \
    X(LPALCOPENDEVICE, alcOpenDevice)                   \
    X(LPALCCLOSEDEVICE, alcCloseDevice)                 \
    X(LPALCCREATECONTEXT, alcCreateContext)             \
    X(LPALCMAKECONTEXTCURRENT, alcMakeContextCurrent)   \
    X(LPALCDESTROYCONTEXT, alcDestroyContext)           \
    X(LPALCGETERROR, alcGetError)                       \
    X(LPALCGETSTRING, alcGetString)                     \
    X(LPALCGETINTEGERV, alcGetIntegerv)                 \
    X(LPALCISEXTENSIONPRESENT, alcIsExtensionPresent)   \
    X(LPALCGETPROCADDRESS, alcGetProcAddress)           \
    X(LPALGETERROR, alGetError)                         \
    X(LPALGETSTRING, alGetString)                       \
    X(LPALISEXTENSIONPRESENT, alIsExtensionPresent)     \
    X(LPALGETPROCADDRESS, alGetProcAddress)             \
    X(LPALDISTANCEMODEL, alDistanceModel)               \
    X(LPALDOPPLERFACTOR, alDopplerFactor)               \
    X(LPALSPEEDOFSOUND, alSpeedOfSound)                 \
    X(LPALGENBUFFERS, alGenBuffers)                     \
    X(LPALDELETEBUFFERS, alDeleteBuffers)               \
    X(LPALBUFFERDATA, alBufferData)                     \
    X(LPALGETBUFFERI, alGetBufferi)                     \
    X(LPALGENSOURCES, alGenSources)                     \
    X(LPALDELETESOURCES, alDeleteSources)               \
    X(LPALSOURCEI, alSourcei)                           \
    X(LPALSOURCE3I, alSource3i)                         \
    X(LPALSOURCEF, alSourcef)                           \
    X(LPALSOURCE3F, alSource3f)                         \
    X(LPALGETSOURCEI, alGetSourcei)                     \
    X(LPALGETSOURCEF, alGetSourcef)                     \
    X(LPALSOURCEPLAY, alSourcePlay)                     \
    X(LPALSOURCESTOP, alSourceStop)                     \
    X(LPALSOURCEPAUSE, alSourcePause)                   \
    X(LPALSOURCEREWIND, alSourceRewind)                 \
    X(LPALSOURCEQUEUEBUFFERS, alSourceQueueBuffers)     \
    X(LPALSOURCEUNQUEUEBUFFERS, alSourceUnqueueBuffers) \
    X(LPALLISTENERF, alListenerf)                       \
    X(LPALLISTENER3F, alListener3f)                     \
    X(LPALLISTENERFV, alListenerfv)

// One loaded OpenAL Soft library. Built once per audio engine and kept for its life; the library
// is never unloaded. Not copyable: the entry points belong to this one load.
class OpenAL {
  public:
    // Loads the library at `library_path`, or at the platform's default (openal_dll()) when
    // absent. Throws OpenALError "OpenAL Soft not found at <path>" when no file is there, and
    // OpenALError naming the library and the entry point when a core entry point is missing.
    explicit OpenAL(const std::optional<std::filesystem::path>& library_path = std::nullopt);
    OpenAL(const OpenAL&) = delete;
    OpenAL& operator=(const OpenAL&) = delete;

    // The library file that was loaded.
    const std::filesystem::path path;

    // Core entry points, resolved when the object is built; call them by their OpenAL names:
    // al.alSourcePlay(source).
#define MORAVEL_OPENAL_DECLARE(type, name) type name = nullptr;
    MORAVEL_OPENAL_ENTRY_POINTS(MORAVEL_OPENAL_DECLARE)
#undef MORAVEL_OPENAL_DECLARE

    // Throws OpenALError "AL error <name> <place>" when alGetError reports a pending error.
    void check(const std::string& place = "") const;

    // An EFX entry point as the function-pointer type Fn (LPALGENEFFECTS, …), looked up through
    // alGetProcAddress once and cached. Throws OpenALError "EFX entry point <name> unavailable".
    template <typename Fn>
    Fn efx(const std::string& name) {
        return reinterpret_cast<Fn>(resolve_efx(name));
    }

    // An ALC extension function as Fn, through alcGetProcAddress on `device` (null for any);
    // null when the library does not offer it.
    template <typename Fn>
    Fn alc_extension(ALCdevice* device, const std::string& name) const {
        return reinterpret_cast<Fn>(alcGetProcAddress(device, name.c_str()));
    }

    // EFX operations. None of them checks for errors: call check() after a group of calls.
    std::vector<ALuint> gen_effects(int count = 1);
    void effecti(ALuint effect, ALenum param, ALint value);
    void effectf(ALuint effect, ALenum param, ALfloat value);
    void delete_effects(const std::vector<ALuint>& effects);
    std::vector<ALuint> gen_aux_slots(int count = 1);
    void aux_sloti(ALuint slot, ALenum param, ALint value);
    void aux_slotf(ALuint slot, ALenum param, ALfloat value);
    void delete_aux_slots(const std::vector<ALuint>& slots);
    std::vector<ALuint> gen_filters(int count = 1);
    void filteri(ALuint filter, ALenum param, ALint value);
    void filterf(ALuint filter, ALenum param, ALfloat value);
    void delete_filters(const std::vector<ALuint>& filters);

  private:
    void* resolve_efx(const std::string& name);

    std::map<std::string, void*> efx_cache_;
};

// Writes the OpenAL Soft configuration that makes it find the game's HRTF data sets in
// `hrtf_dir`, then those of `more_hrtf_dirs` (the player's own), then the system's (OpenAL Soft's
// default folders, which a trailing comma keeps in the list); folders are written as absolute
// paths. HRTF is left for the application to ask for, so that the player can switch it off.
// Creates the file's folder. An earlier file is replaced in one rename, so a reader sees the old
// text or the new, never a mix. Returns `file_path`. File-system failures throw
// std::filesystem::filesystem_error.
std::filesystem::path write_alsoft_config(
    const std::filesystem::path& hrtf_dir, const std::filesystem::path& file_path,
    const std::optional<std::string>& default_hrtf = {}, int period_size = 512, int periods = 3,
    const std::vector<std::filesystem::path>& more_hrtf_dirs = {});

// The value of `hrtf-paths`: the folders, absolute, each followed by a comma.
std::string hrtf_paths_value(const std::vector<std::filesystem::path>& folders);

// The HRTF data sets `device` offers, in index order (the index is the ALC_HRTF_ID_SOFT value);
// empty when it offers none or cannot be asked.
std::vector<std::string> list_hrtfs(OpenAL& al, ALCdevice* device);

// Opens a loopback device (the default one when `device_name` is absent); the handle comes back
// as OpenAL gives it, null included. Throws OpenALError "ALC_SOFT_loopback unavailable".
ALCdevice* loopback_device(OpenAL& al, const std::optional<std::string>& device_name = {});

// Renders `frame_count` frames from a loopback device whose context was created with float
// samples and `channel_count` channels: frame_count × channel_count floats, interleaved.
// Throws OpenALError "alcRenderSamplesSOFT unavailable".
std::vector<float> render_samples(OpenAL& al, ALCdevice* device, int frame_count,
                                  int channel_count = 2);

}  // namespace moravel
