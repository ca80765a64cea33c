#pragma once
// Every test runs in a temporary home of its own: HOME, XDG_CONFIG_HOME (registry),
// XDG_DATA_HOME (local application data) and TMPDIR point into it, and it is removed afterwards.
#include <filesystem>
#include <functional>
#include <string>

namespace qiptest {

// The current test's home folder.
const std::filesystem::path& Home();

// Source tree and build tree (for fixtures and for the built add-in libraries).
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// Makes every later registry write of this test fail (as on a read-only or full disk) while
// reads go on: the registry's lock file becomes a folder.
void BlockRegistryWrites();

// Functions run before every test, after the home is made (to reset process-wide stand-in state).
void OnEachTest(std::function<void()> reset);

}  // namespace qiptest
