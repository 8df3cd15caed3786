// moravel: the game. At most one argument, the stem of a level to start at (see play/entry.h),
// or --help or --version.
#include <iostream>
#include <string>
#include <vector>

#include "play/command_line.h"
#include "play/entry.h"
#include "shell/console.h"
#include "util/clock.h"
#include "util/host.h"
#include "util/paths.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto answer = moravel::information_asked(args, moravel::paths())) {
        std::cout << *answer;
        return std::cout.flush() ? 0 : 1;
    }
    moravel::warn_if_unported(std::cerr);
    moravel::SystemClock clock;
    return moravel::run([&](moravel::Reporter& reporter) {
        moravel::Program program(reporter, moravel::game_setup(clock));
        return program.main(args);
    });
}
