// moravel-lint: checks a game data tree's levels for what the engine would silently ignore;
// see lint/lint.h.
#include <iostream>
#include <string>
#include <vector>

#include "lint/lint.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return moravel::lint_main(args, std::cout, std::cerr);
}
