// Decoding a level's sounds on worker threads: the same audio as decoding one by one, and a bank
// prepared on workers that ends exactly as after a serial load, failures and their texts included.
#include "audio/decode_pool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "audio/audio_test_support.h"
#include "audio/bank.h"
#include "audio/engine.h"
#include "support/temp_dir.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;
using test::RATE;

void write_bytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Twelve sounds of different lengths and channel counts, one of them not audio at all, under a
// level playlist "level"; every other one spatialised.
struct Tree {
    test::TempDir dir;
    static constexpr int COUNT = 12;

    Tree() {
        std::string text = "(playlist (name \"level\")\n";
        for (int i = 0; i < COUNT; ++i) {
            const std::string name = "s" + std::to_string(i);
            const fs::path file = dir.path() / "sfx" / (name + ".wav");
            fs::create_directories(file.parent_path());
            if (i == 5) {
                write_bytes(file, "RIFF, but not really audio");
            } else {
                test::write_wav(file, test::noise(RATE / 20 * (i + 1), 0.2, i), 1 + i % 2);
            }
            text += "  (sound (spatialized " + std::string(i % 2 ? "true" : "false") +
                    ") (bundle (path \"sfx\") (name \"" + name + "\") (extension wav)))\n";
        }
        write_bytes(default_playlist_dir(dir.path()) / "level.OrbPlayListModel#0.sexp",
                    text + ")\n");
    }
    fs::path broken() const { return dir.path() / "sfx" / "s5.wav"; }
};

TEST(DecodePool, GivesWhatDecodingOneByOneGivesAndTheErrorOfAFailure) {
    Tree tree;
    std::vector<DecodeJob> jobs;
    for (int i = 0; i < Tree::COUNT; ++i) {
        jobs.push_back(
            {(tree.dir.path() / "sfx" / ("s" + std::to_string(i) + ".wav")).string(), i % 3 == 0});
    }
    for (unsigned threads : {1u, 2u, 0u}) {
        const auto decoded = decode_all(jobs, threads, kMonoAverage);
        ASSERT_EQ(decoded.size(), jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (i == 5) {
                EXPECT_FALSE(decoded[i].pcm.has_value()) << "threads " << threads;
                ASSERT_TRUE(decoded[i].error) << "threads " << threads;
                EXPECT_THROW(std::rethrow_exception(decoded[i].error), DecodeError);
                continue;
            }
            ASSERT_TRUE(decoded[i].pcm.has_value()) << i << ", threads " << threads;
            EXPECT_FALSE(decoded[i].error);
            const Pcm one = decode(jobs[i].path, jobs[i].mono, kMonoAverage);
            EXPECT_EQ(decoded[i].pcm->samples, one.samples) << i << ", threads " << threads;
            EXPECT_EQ(decoded[i].pcm->channels(), one.channels());
            EXPECT_EQ(decoded[i].pcm->sample_rate, one.sample_rate);
        }
    }
    EXPECT_EQ(decode_workers(0, 100), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(decode_workers(8, 3), 3u);
    EXPECT_EQ(decode_workers(2, 0), 1u);
}

// What a level's load leaves: the sounds it asked for, in order, with their buffers and lengths,
// the error of the broken one, and the draws that follow.
struct LoadResult {
    std::vector<std::string> names;
    std::vector<std::uint32_t> buffers;
    std::vector<double> durations;
    std::string failure;
    std::size_t cached = 0;
    std::vector<unsigned> draws;
    bool operator==(const LoadResult&) const = default;
};

LoadResult load_level(const Tree& tree, bool prepared, unsigned threads) {
    test::TempDir config;
    AudioEngineOptions options;
    options.hrtf_dir = test::built_hrtf_dir();
    options.audio_config = config.path() / "audio.json";
    options.decode_threads = threads;
    AudioEngine engine(options);
    engine.open(true, true);
    LoadResult result;
    std::mt19937 random(11);
    {
        SoundBank bank(engine, tree.dir.path(), std::nullopt, &random);
        bank.load_playlist("level");
        if (prepared) {
            EXPECT_EQ(bank.prepare(), static_cast<std::size_t>(Tree::COUNT));
            // The broken file's error is kept for when its sound is made; nothing is made yet.
            EXPECT_EQ(bank.prepared_count(), static_cast<std::size_t>(Tree::COUNT));
            EXPECT_EQ(engine.cached_buffer_count(), 0u);
            // Decoded once: with the broken file gone now, its sound still fails as it did.
            fs::rename(tree.broken(), tree.broken().string() + ".away");
        }
        // Asked for out of declaration order, some at random, as agents would.
        for (const char* name : {"s7", "s2", "s9", "s0"}) bank.sound(name);
        for (int i = 0; i < 3; ++i) bank.any_sound_with_prefix("s1");
        try {
            bank.sound("s5");
        } catch (const std::exception& error) {
            result.failure = error.what();
        }
        for (Sound* sound : bank.live_sounds()) {
            result.names.push_back(sound->name());
            result.buffers.push_back(sound->buffer());
            result.durations.push_back(sound->duration());
        }
        result.cached = engine.cached_buffer_count();
        bank.stop_all();
        if (prepared) fs::rename(tree.broken().string() + ".away", tree.broken());
    }
    for (int i = 0; i < 5; ++i) result.draws.push_back(random());
    engine.close();
    return result;
}

TEST(DecodePool, ABankPreparedOnWorkersEndsAsAfterASerialLoad) {
    Tree tree;
    const LoadResult serial = load_level(tree, false, 1);
    EXPECT_NE(serial.failure.find("s5.wav"), std::string::npos) << serial.failure;
    EXPECT_GE(serial.names.size(), 5u);  // s7 s2 s9 s0, and some of s1, s10, s11 drawn
    for (unsigned threads : {1u, 2u, 4u}) {
        EXPECT_EQ(load_level(tree, true, threads), serial) << "threads " << threads;
    }
}

}  // namespace
}  // namespace moravel
