#pragma once
// Small helpers shared by the worksheet functions.
#include <string>

namespace qip {

// Round to 4 decimal places with ties to even, as the distances are reported.
double RoundDistance(double x);

// The text of a distance as CStr writes it under the locale (distances with at most 4 decimal
// places take a short way; anything else goes through CStr).
std::string DistanceText(double d);

}  // namespace qip
