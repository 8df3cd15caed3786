// moravel: the game. At most one argument, the stem of a level to start at; see play/entry.h.
#include <iostream>
#include <string>
#include <vector>

#include "play/entry.h"
#include "util/clock.h"
#include "util/console.h"
#include "util/host.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    moravel::warn_if_unported(std::cerr);
    moravel::SystemClock clock;
    return moravel::run([&](moravel::Reporter& reporter) {
        moravel::Program program(reporter, moravel::game_setup(clock));
        return program.main(args);
    });
}
