// moravel-sim: plays a level headless, from a script, on a virtual clock; see shell/sim.h.
#include <iostream>
#include <string>
#include <vector>

#include "shell/sim.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return moravel::sim_main(args, std::cout, std::cerr);
}
