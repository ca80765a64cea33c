#pragma once
// The radius count: how many ZIP codes of the main table lie within a distance of a centre ZIP
// code, so that the radius dialog can size its array block. The first count that finds its
// centre reads the coordinates of every ZIP code into a cache kept while the add-in is loaded.
#include <cstddef>
#include <string>

#include "runtime/variant.h"

namespace qip {

// The count as a Long, or "N/A" for an empty ZIP code or any failure; a centre that is not in
// the table counts 1. unit: "KM", "NM" or anything else for statute miles (any letter case).
runtime::Variant CountZipsInRadius(const std::string& zipCode, double radius,
                                   const std::string& unit);

// The great-circle distance of two points (degrees, as numbers or number texts) in statute
// miles, kilometres ("KM") or nautical miles ("NM"); equal points give 0.
double GreatCircleDistance(const runtime::Variant& lat1, const runtime::Variant& lon1,
                           const runtime::Variant& lat2, const runtime::Variant& lon2,
                           const std::string& unit);
double ArcCosine(double x);
double DegToRad(double degrees);
double RadToDeg(double radians);

// Rows held by the cache (0 while it is empty), and emptying it (the add-in unloading; tests).
size_t ZipCacheRows();
void ClearZipCache();

}  // namespace qip
