// A sheet's lists in the in-place edit: a link over a block of cells split around the cells whose
// links the run replaced, the cases side by side.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/sheet_lists.h"

namespace {

using excel::CellKey;
using excel::Rect;

Rect Area(const std::string& text) {
    Rect r;
    EXPECT_TRUE(excel::ParseAreaA1(text, 1048576, 16384, r)) << text;
    return r;
}

// The cells of blocks given one after the other ("C2:C4 E2").
std::set<CellKey> Cells(const std::string& blocks) {
    std::set<CellKey> cells;
    std::istringstream in(blocks);
    for (std::string block; in >> block;) {
        const Rect r = Area(block);
        for (int32_t row = r.r1; row <= r.r2; ++row)
            for (int32_t c = r.c1; c <= r.c2; ++c) cells.insert({row, c});
    }
    return cells;
}

std::string Refs(const std::vector<Rect>& blocks) {
    std::string out;
    for (const Rect& b : blocks)
        out += (out.empty() ? "" : " ") + excel::BlockRef(b.r1, b.c1, b.r2, b.c2);
    return out;
}

TEST(EditLists, ALinkOverABlockKeepsExactlyTheCellsTheRunLeft) {
    struct Case {
        const char* block;
        const char* gone;  // the cells whose links the run replaced
        const char* kept;  // the blocks the link keeps, in order
    };
    // Get Data links C2:C4; the other cases take cells here and there.
    const Case cases[] = {
        {"B2:E2", "C2:C4", "B2 D2:E2"},  // wider than the written column: both sides stay
        {"C3:C5", "C2:C4", "C5"},        // ends a row after the run
        {"C1:C2", "C2:C4", "C1"},        // a band before the run's row, which does not reach it
        {"C3:C6", "C2:C4", "C5:C6"},
        {"B2:C2", "C2:C4", "B2"},
        {"B1:D5", "C2:C4", "B1:D1 B2 D2 B3 D3 B4 D4 B5:D5"},
        {"C2:C4", "C2:C4", ""},  // every cell goes
        {"C3", "C2:C4", ""},
        {"A1:A9", "C2:C4", "A1:A9"},  // the same rows, other columns
        {"C5:C9", "C2:C4", "C5:C9"},  // after the run
        {"C1", "C2:C4", "C1"},        // before it
        {"B1:D3", "A2 E2 C9", "B1:D3"},
        {"B2:E2", "B2", "C2:E2"},  // its first column
        {"B2:E2", "E2", "B2:D2"},  // its last
        {"B2:E2", "C2:D2", "B2 E2"},
        {"B2:F2", "C2 E2", "B2 D2 F2"},
        {"C1:C6", "C2 C4", "C1 C3 C5:C6"},  // bands between the rows that lose cells
        {"B1:C4", "B2 C3", "B1:C1 C2 B3 B4:C4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refs(excel::BlockWithout(Area(c.block), Cells(c.gone))), c.kept)
            << c.block << " without " << c.gone;
}

}  // namespace
