// A simulator run's writable root: a folder of the run's own (removed with everything in it at
// the end) unless the caller names one, and the process's writable root pointed at it for as
// long as the run lasts, so the run's settings, progress and crash log stay there.
#pragma once

#include <filesystem>
#include <optional>

namespace moravel {

class TemporaryRoot {
  public:
    // Raises std::runtime_error when the folder cannot be made.
    TemporaryRoot();
    ~TemporaryRoot();
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;
    std::filesystem::path path;
};

class RunRoot {
  public:
    // `given`: the caller's folder (created if missing); absent: a temporary one.
    explicit RunRoot(const std::optional<std::filesystem::path>& given);
    ~RunRoot();
    RunRoot(const RunRoot&) = delete;
    RunRoot& operator=(const RunRoot&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::optional<TemporaryRoot> temporary_;
    std::filesystem::path path_;
};

}  // namespace moravel
