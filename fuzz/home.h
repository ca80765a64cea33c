#pragma once
// What every fuzz target shares: a private home for the run, so that the registry, the data
// folder and the temporary files of the code under test never touch the user's own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

// Makes the home (once) and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR into it;
// it is removed when the process ends.
const std::filesystem::path& Home();

// The input as a text.
inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at each newline into at most `most` parts (the last part keeps the rest).
std::vector<std::string> Lines(const uint8_t* data, size_t size, size_t most);

// Writes a file whole; aborts when it cannot (the target could not test anything).
void WriteFile(const std::filesystem::path& file, const std::string& text);

}  // namespace fuzz
