// moravel-hrtf: converts a player's own SOFA measurements into a 3D sound the game offers; see
// sofa/player_set.h. Built where libmysofa is (Linux).
#include <iostream>
#include <string>
#include <vector>

#include "sofa/player_set.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return moravel::hrtf_main(args, std::cout, std::cerr);
}
