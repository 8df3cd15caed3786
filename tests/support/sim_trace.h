// The simulator run in this process as its command line runs it (sim_main): the exit code, what
// it wrote on each stream, and its trace (the standard output) read as one JSON record a line.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace moravel::test {

struct SimTrace {
    int code = -1;
    std::string out;
    std::string err;
    std::vector<nlohmann::json> records;
};

// Throws nlohmann::json::parse_error if a line of the trace is not a JSON record.
inline SimTrace run_sim(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    SimTrace trace;
    trace.code = sim_main(args, out, err);
    trace.out = out.str();
    trace.err = err.str();
    std::istringstream lines(trace.out);
    for (std::string line; std::getline(lines, line);) {
        trace.records.push_back(nlohmann::json::parse(line));
    }
    return trace;
}

}  // namespace moravel::test
