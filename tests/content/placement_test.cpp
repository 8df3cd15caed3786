// The campaign's placed sounds can be found by ear: each is rendered through the engine (our HRTF,
// loopback) at 100 level units to the left, right, front and back of the listener, and its level
// difference between the ears at the side must reach its floor: 9 dB for what the player must
// find or avoid (beacons, doors, monsters, the characters in the dark), 7 dB for the rest.
#include "audio/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "lint/audio.h"
#include "support/loopback.h"

namespace moravel {
namespace {

namespace fs = std::filesystem;

const fs::path DATA = fs::path(MORAVEL_SOURCE_DIR) / "gamedata";

TEST(CampaignPlacement, EveryPlacedSoundReachesItsFloorAtTheSide) {
    if (!fs::is_directory(DATA / "mv1")) GTEST_SKIP() << "the campaign's sounds are not built";
    const std::vector<PlacedSound> sounds = placed_sounds(DATA);
    // The bells, the knock, the two monsters, the two characters, the engine's two doors...
    ASSERT_GE(sounds.size(), 27u);
    int to_find = 0;
    test::LoopbackEngine engine;
    for (const PlacedSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        to_find += sound.to_find ? 1 : 0;
        const Placement placement = measure_placement(*engine, sound.file);
        EXPECT_GE(placement.side(), sound.floor_db());
        // The head is symmetric: in front and behind, both ears hear the same.
        EXPECT_NEAR(placement.left, -placement.right, 0.5);
        EXPECT_NEAR(placement.front, 0.0, 0.5);
        EXPECT_NEAR(placement.back, 0.0, 0.5);
    }
    EXPECT_GE(to_find, 20);
}

TEST(CampaignPlacement, BeaconsMonstersAndCharactersAreTheSoundsToFind) {
    if (!fs::is_directory(DATA / "mv1")) GTEST_SKIP() << "the campaign's sounds are not built";
    std::map<std::string, bool> role;
    for (const PlacedSound& sound : placed_sounds(DATA)) role[sound.name] = sound.to_find;
    for (const char* name :
         {"note_bell_c", "door_knock", "hound_idle", "warden_chase", "keeper_rest", "child_abandon",
          "door_telephone_living", "note_brass_01_dry_d_living_+5"})
        EXPECT_TRUE(role.at(name)) << name;
    for (const char* name : {"amb_drips", "amb_shore", "amb_machinery", "grate_clank"})
        EXPECT_FALSE(role.at(name)) << name;
}

}  // namespace
}  // namespace moravel
