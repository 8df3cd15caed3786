// moravel-sim: plays a level headless, from a script, on a virtual clock; see sim/sim.h.
#include <iostream>
#include <string>
#include <vector>

#include "sim/sim.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return moravel::sim_main(args, std::cout, std::cerr);
}
