#pragma once
// Small helpers shared by the worksheet functions.
#include <cstdint>
#include <string>

namespace qip {

// The most characters a cell holds, and the last row an array formula's result may fill.
inline constexpr int32_t kCellTextLimit = 32767;
inline constexpr int32_t kLastArrayRow = 65000;

// True when a position's text reads as the number 0 (no position recorded).
bool ReadsAsZero(const std::string& text);

// Round to 4 decimal places with ties to even, as the distances are reported.
double RoundDistance(double x);

// The text of a distance as CStr writes it under the locale (distances with at most 4 decimal
// places take a short way; anything else goes through CStr).
std::string DistanceText(double d);

}  // namespace qip
