#pragma once
// Part of the workbook file module.
#include <string>

namespace excel {

// The in-place edit gives up on a package it would not write right: the workbook goes to the
// writer.
struct NotEditable {
    std::string why;
};

}  // namespace excel
