// Sets (or unsets) an environment variable for one scope and puts back what was there.
#pragma once

#include <optional>
#include <string>

#include "util/host.h"

namespace moravel::test {

class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), saved_(get_env(name_)) {
        value ? set_env(name_, *value) : unset_env(name_);
    }
    ~ScopedEnv() { saved_ ? set_env(name_, *saved_) : unset_env(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace moravel::test
