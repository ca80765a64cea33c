#pragma once
// The field lists of the data feeds: the column names of the table behind a feed, read from the
// database at every fill (the basic ZIP feed has a fixed list), and the in-place sort that puts
// the names, and the dialogs' pick lists, in order.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/forms/forms.h"
#include "runtime/variant.h"

namespace qip {

// Appends one item per field of the feed to the list (text the field name, tag the feed) and
// makes the feed the settings store's DataFeed, emptying the saved Get Data field list first
// when the feed changes. Every failure goes to the caller; no connection stays open.
void LoadFieldList(forms::ListView& list, const std::string& feed);
// LoadFieldList for a dialog that carries on with what the list holds when it fails: a failure
// is ignored, but a database file that is there and cannot be read (damaged, held by another
// process) is named in a message box first, where an empty list would say nothing of it.
void LoadFieldListOrName(forms::ListView& list, const std::string& feed);

// Sorts a one-dimensional array in place from its lower bound to upper (the upper bound when
// absent), ascending or descending, comparing as the run time compares values (texts by code
// point). Not stable.
void QuickSort(runtime::Array& values, std::optional<int32_t> upper = std::nullopt,
               bool descending = false);

// The fixed list of the basic ZIP feed, in its order.
inline constexpr const char* kBasicZipFields[] = {
    "City",         "CityAliasName", "CountyName", "Latitude",      "Longitude", "Map - MapQuest",
    "Map - Google", "Region",        "State",      "StateFullName", "ZipCode"};

}  // namespace qip
