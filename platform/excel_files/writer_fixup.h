#pragma once
// The writer's fix-up: what the xlsx writer library cannot say, put right in the package after it
// is written (the values of some cells, the recalculation on open, the pictures' anchors, a
// protection's password hash).
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel_files/writer_files.h"

namespace excel {

// A cell's cached value as the package must hold it.
struct CachedValue {
    enum Kind { kText, kBool, kError, kEmpty, kNumber } kind = kText;
    std::string text;          // the text, "1"/"0" for a bool, the error's text, a number's
    bool dropFormula = false;  // a constant: the writer's placeholder formula goes
};

// The cells to put right, by their sheet's number (1-based, in the package's order) and their
// A1 reference.
using SheetCachedValues = std::map<std::string, CachedValue, std::less<>>;
using CachedValues = std::map<int, SheetCachedValues>;

struct PackageFixes {
    CachedValues cells;
    // The package holds formulas whose cached values the host did not compute and that lack a
    // value or may show an old one: a program that opens it computes every formula again.
    bool recalculate = false;
    // The attributes of a sheet's protection that hold its password's hash, by sheet number.
    std::map<int, std::vector<std::pair<std::string, std::string>>> protection;
    // The defined names, as the format writes them: `sheet` the place of the sheet whose own
    // name it is (0 the first), -1 for the workbook's; the formula without "=".
    struct Name {
        std::string name, formula;
        int sheet = -1;
        bool hidden = false;
    };
    std::vector<Name> names;
    // The sheets hidden where only code shows them again, by sheet number.
    std::set<int> veryHidden;
    // The workbook counts its dates from 1904.
    bool date1904 = false;
};

// Rewrites the package at path: the cells' cached values, a full recalculation on open only when
// asked (else the cached values are the file's truth), the date system, the defined names, the
// very hidden sheets, protections' hashes, and every picture anchored at its top-left cell with
// its own size. "" when done, else what went wrong. `rewritten` takes the digest of each part it
// wrote anew, as it handed it to the zip code.
std::string FixPackage(const std::string& path, const PackageFixes& fixes,
                       std::map<std::string, PartDigest>& rewritten);

}  // namespace excel
