// Decoding speed: our decoder against the ffmpeg program (`ffmpeg -i FILE -f s16le -`, spawned,
// its output read and thrown away) on the same AAC files. Times are wall-clock per file; the
// table after the run gives ffmpeg's time divided by ours (above 1: we are faster), for the
// wall-clock time a caller waits and for the CPU time of the decoding itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/loader.h"

// Benchmarks the project's AAC decoder against a spawned ffmpeg process on the same files.
// make_clips builds clips with ffmpeg's lavfi sources and adds two fixtures, and main registers an
// "ours/" and a "ffmpeg_cli/" benchmark for each, both timed on wall clock. ffmpeg_decode runs the
// child with its stdout on a pipe, counts the bytes it reads, and takes the child's CPU time from
// wait4. RatioReporter collects each run's times under the clip name after the slash and, after
// the usual table, prints ffmpeg-over-ours ratios per clip and for the whole set. The process
// environment declared here is handed to the spawned ffmpeg.
extern char** environ;

namespace {

struct Clip {
    std::string name;
    std::filesystem::path path;
};

// Game-like AAC files made once per run with FFmpeg's native encoder, plus the test fixtures.
std::vector<Clip> make_clips(const std::filesystem::path& folder) {
    // name is both the file stem and the benchmark's suffix; source is an lavfi filter graph.
    struct Recipe {
        const char* name;
        const char* source;
    };
    const Recipe recipes[] = {
        {"step_0.3s_mono_44k", "anoisesrc=d=0.3:c=pink:r=44100:a=0.3"},
        {"call_2s_mono_44k",
         "aevalsrc=0.4*sin(2*PI*300*t)*sin(2*PI*3*t)+0.05*random(0):s=44100:d=2"},
        {"music_10s_stereo_44k",
         "aevalsrc=0.3*sin(2*PI*220*t)+0.1*sin(2*PI*1760*t)|0.3*sin(2*PI*330*t):s=44100:d=10:c="
         "stereo"},
        {"ambience_30s_stereo_48k",
         "anoisesrc=d=30:c=brown:r=48000:a=0.4,aformat=channel_layouts=stereo"},
    };
    std::vector<Clip> clips;
    for (const Recipe& recipe : recipes) {
        const auto path = folder / (std::string(recipe.name) + ".m4a");
        // The graph and the path are wrapped in single quotes for the shell, so neither may
        // contain a single quote.
        const std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i '") +
                                    recipe.source + "' -c:a aac -b:a 128k '" + path.string() + "'";
        // A failed generation throws out of make_clips, and main's catch ends the whole run with
        // status 1.
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cannot make " + path.string() + " with ffmpeg");
        clips.push_back({recipe.name, path});
    }
    const std::filesystem::path fixtures =
        std::filesystem::path(MORAVEL_FIXTURES) / "audio" / "loader";
    clips.push_back({"fixture_tone_0.5s_mono", fixtures / "tone_440hz_mono.m4a"});
    clips.push_back(
        {"fixture_tones_0.25s_stereo_48k", fixtures / "tone_440_1000hz_stereo_48k.m4a"});
    return clips;
}

struct ChildRun {
    std::size_t bytes = 0;     // raw PCM read from its output
    double cpu_seconds = 0.0;  // user + system time of the ffmpeg process
};

// Runs ffmpeg on `path` and reads its raw output to the end.
ChildRun ffmpeg_decode(const std::filesystem::path& path) {
    // The child writes into pipe_ends[1]; the parent reads pipe_ends[0].
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write end becomes stdout and both original descriptors are closed, so
    // stdout is the child's only copy of the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    // With -nostdin, reading stdin from /dev/null keeps ffmpeg away from the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string file = path.string();
    const char* argv[] = {"ffmpeg",     "-nostdin", "-v",    "error", "-i",
                          file.c_str(), "-f",       "s16le", "-",     nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, "ffmpeg", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never return 0 and the
    // loop would block after ffmpeg exits.
    close(pipe_ends[1]);
    std::size_t total = 0;
    // 64 KiB reused across calls; its contents are discarded and only their sizes are counted.
    static char buffer[1 << 16];
    // If the spawn failed, no read happens; end of file (0) or a read error (-1) ends the loop.
    for (ssize_t got; spawned == 0 && (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        total += static_cast<std::size_t>(got);
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    // The short-circuit skips wait4 when nothing was spawned; death by signal or a non-zero exit
    // also throws.
    if (spawned != 0 || wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed on " + file);
    // For example, tv_sec 1 and tv_usec 250000 give 1.25 seconds.
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {total, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// With kIsRate, x_realtime is audio seconds decoded over elapsed seconds: a 10 s clip decoded 50
// times in 2 s gives 250.
void set_counters(benchmark::State& state, double seconds_of_audio, std::size_t bytes) {
    state.counters["audio_s"] = seconds_of_audio;
    state.counters["x_realtime"] = benchmark::Counter(
        seconds_of_audio * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pcm_bytes"] = static_cast<double>(bytes);
}

// The last Pcm outlives the loop to give the counters their duration and byte size; a decoding
// exception marks the run skipped, with no counters.
void ours(benchmark::State& state, const Clip& clip) {
    moravel::Pcm pcm;
    try {
        for (auto _ : state) {
            pcm = moravel::decode(clip.path);
            benchmark::DoNotOptimize(pcm.samples.data());
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    set_counters(state, pcm.duration(), pcm.tobytes().size());
}

// The audio length comes from probe_duration because ffmpeg's output is never decoded into a Pcm;
// child_cpu_ms is the child's mean CPU time per iteration.
void ffmpeg(benchmark::State& state, const Clip& clip) {
    ChildRun last;
    double child_cpu = 0.0;
    try {
        for (auto _ : state) {
            last = ffmpeg_decode(clip.path);
            child_cpu += last.cpu_seconds;
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    set_counters(state, moravel::probe_duration(clip.path), last.bytes);
    state.counters["child_cpu_ms"] = 1000.0 * child_cpu / static_cast<double>(state.iterations());
}

// Prints the usual table, then ffmpeg over ours for every file and the whole set: wall-clock
// (what a caller waits, process start included) and CPU (the decoding work alone).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour only when stdout is a terminal.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    // "ours/step_0.3s_mono_44k" and "ffmpeg_cli/step_0.3s_mono_44k" share the key
    // "step_0.3s_mono_44k". ffmpeg rows are recognised by their child_cpu_ms counter, whose value
    // stands in as ffmpeg's CPU time, since the benchmark thread's own CPU time hardly includes
    // the child's decoding.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            const auto slash = name.find('/');
            Times& times = times_[name.substr(slash + 1)];
            if (name.starts_with("ours/")) {
                times.ours_wall = run.GetAdjustedRealTime();
                times.ours_cpu = run.GetAdjustedCPUTime();
            } else if (run.counters.contains("child_cpu_ms")) {
                times.ffmpeg_wall = run.GetAdjustedRealTime();
                times.ffmpeg_cpu = run.counters.at("child_cpu_ms").value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The "whole set" row sums each time over all clips before dividing, so it gives a ratio of
    // totals, not a mean of the per-clip ratios.
    void Finalize() override {
        ConsoleReporter::Finalize();
        Times total;
        std::printf("\n%-32s %10s %10s %7s %10s %10s %7s\n", "file (times in ms)", "ours wall",
                    "ffmpeg", "ratio", "ours cpu", "ffmpeg", "ratio");
        for (const auto& [clip, t] : times_) {
            print(clip, t);
            total.ours_wall += t.ours_wall;
            total.ffmpeg_wall += t.ffmpeg_wall;
            total.ours_cpu += t.ours_cpu;
            total.ffmpeg_cpu += t.ffmpeg_cpu;
        }
        print("whole set", total);
    }

  private:
    struct Times {
        double ours_wall = 0.0, ffmpeg_wall = 0.0, ours_cpu = 0.0, ffmpeg_cpu = 0.0;
    };
    static void print(const std::string& name, const Times& t) {
        // A clip without a measured "ours" run has zero times; its row is left out rather than
        // divided by zero.
        if (t.ours_wall <= 0.0 || t.ours_cpu <= 0.0) return;
        std::printf("%-32s %10.3f %10.3f %7.1f %10.3f %10.3f %7.1f\n", name.c_str(), t.ours_wall,
                    t.ffmpeg_wall, t.ffmpeg_wall / t.ours_wall, t.ours_cpu, t.ffmpeg_cpu,
                    t.ffmpeg_cpu / t.ours_cpu);
    }
    // Ordered by clip name, so the rows print alphabetically.
    std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps simultaneous runs out of each other's folders.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("moravel-bench-decode-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    int status = 0;
    try {
        const std::vector<Clip> clips = make_clips(folder);
        for (const Clip& clip : clips) {
            // Each registration keeps its own copy of the Clip as the benchmark function's extra
            // argument.
            benchmark::RegisterBenchmark(("ours/" + clip.name).c_str(), ours, clip)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("ffmpeg_cli/" + clip.name).c_str(), ffmpeg, clip)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        // Initialize parses the benchmark library's flags from argc and argv.
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_decode: %s\n", error.what());
        status = 1;
    }
    // Reached after the catch as well, so the generated clips are removed even when the run
    // failed.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
