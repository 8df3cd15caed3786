// Small value types every layer shares: a pair of numbers (a world position in level units, or a
// vector) and the one kind of random source, a seeded generator that its owner lends by
// reference to whoever draws from it.
#pragma once

#include <random>

namespace moravel {

// A pair of numbers: a world position (level units) or a vector.
struct Pair {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Pair&) const = default;
};

// Every random draw of the game comes from one of these, so a seed replays a run.
using RandomSource = std::mt19937;

}  // namespace moravel
