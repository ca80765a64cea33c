#pragma once
// The tables of an .ods package's body, each read into a sheet, and its defined names. Part of
// the workbook file module.
#include <cstdint>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/ods_styles.h"
#include "platform/excel_files/package_parts.h"

namespace excel::ods {

// Reads the table the reader stands at into a new sheet; `repeated` counts the cells the
// workbook's repeats made so far.
void ReadTable(BookBuilder& book, Styles& styles, XmlPull& xml, uint64_t& repeated);

// The defined name the reader stands at: the body's, or the table `sheet`'s (-1: the body's).
void ReadName(XmlPull& xml, int32_t sheet, BookBuilder& book);

}  // namespace excel::ods
