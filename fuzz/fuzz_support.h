// Shared by the fuzz targets: a scratch folder of the process's own, where each input is
// written as the file the program would read. Sizes are in bytes; the folder and its files
// belong to the process and are removed when it exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace moravel::fuzz {

// The process's scratch folder, made on first use.
const std::filesystem::path& scratch_dir();

// Writes the bytes to `name` in the scratch folder, replacing what was there; returns the path.
std::filesystem::path write_input(std::string_view name, const std::uint8_t* data,
                                  std::size_t size);

// Removes `name` from the scratch folder if it is there.
void remove_input(std::string_view name);

}  // namespace moravel::fuzz
