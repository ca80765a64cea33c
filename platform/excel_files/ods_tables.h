#pragma once
// The tables of an .ods package's body, each read into a sheet, and its defined names. Part of
// the workbook file module.
#include <cstdint>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/ods_styles.h"
#include "platform/excel_files/package_reader.h"

namespace excel::ods {

// What the workbook's repeats made so far: cells, and the bytes of their texts and formulas.
struct Repeats {
    uint64_t cells = 0, textBytes = 0;
};

// Reads the table the reader stands at into a new sheet, charging its repeats to `repeats`;
// `gnumeric` when Gnumeric wrote the book, which counts dates before 1900 as the spreadsheet does.
void ReadTable(BookBuilder& book, Styles& styles, XmlPull& xml, Repeats& repeats, bool gnumeric);

// The defined name the reader stands at: the body's, or the table `sheet`'s (-1: the body's).
void ReadName(XmlPull& xml, int32_t sheet, BookBuilder& book);

}  // namespace excel::ods
