#pragma once
// Hooks for tests: a clean forms layer between tests, and the web browsers' navigations.
#include <cstdint>
#include <string>
#include <vector>

namespace forms {

// Unloads every form (without events), clears the recorded navigations and the app title.
void ResetForTests();
// Every address of the web a web browser was sent to, in order ("about:" pages are none).
std::vector<std::string> Navigations();
// The next navigation raises this error (once).
void FailNextNavigation(int32_t number, std::string description);

}  // namespace forms
