// Whole files as text, byte for byte (no newline translation), and a fixture for the readers of
// the player's files: a fresh folder of its own with one named file in it, written and read back
// by the test. The fixture owns the folder and removes it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace moravel::test {

// The file's bytes; empty if it cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class OneFileTest : public ::testing::Test {
  protected:
    // `name` is the file's name inside the fresh folder; nothing is written until write().
    explicit OneFileTest(std::string name) : name_(std::move(name)) {}

    std::filesystem::path file() const { return dir.path() / name_; }
    void write(const std::string& text) const { write_text(file(), text); }
    std::string read() const { return read_text(file()); }

    TempDir dir;

  private:
    std::string name_;
};

}  // namespace moravel::test
