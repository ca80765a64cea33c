#pragma once
// What the xlsx writer library cannot say, put right in the package after it is written: the
// cached values of some cells, the recalculation on open, the pictures' anchors; and pictures
// as PNG.
#include <map>
#include <string>
#include <string_view>

namespace excel {

// A cell's cached value as the package must hold it.
struct CachedValue {
    enum Kind { kText, kBool, kError, kEmpty } kind = kText;
    std::string text;          // the text, "1"/"0" for a bool, the error's text
    bool dropFormula = false;  // a constant: the writer's placeholder formula goes
};

// The cells to put right, by their sheet's number (1-based, in the package's order) and their
// A1 reference.
using CachedValues = std::map<int, std::map<std::string, CachedValue>>;

// Rewrites the package at path: the cells' cached values, no full recalculation on open (the
// cached values are the file's truth), and every picture anchored at its top-left cell with its
// own size. "" when done, else what went wrong.
std::string FixPackage(const std::string& path, const CachedValues& cells);

// A BMP picture as PNG; the bytes as they are when they are no BMP this can read.
std::string BmpAsPng(std::string_view bmp);

}  // namespace excel
