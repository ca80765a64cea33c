#pragma once
// The reading budget: every limit on what reading a workbook file may cost, stated once. The
// readers charge their work to these limits as they go, and a file past one is refused with a
// message that names the file, the limit and where in the file it was passed.
#include <cstddef>
#include <cstdint>

namespace excel::budget {

// ---- Any workbook file ---------------------------------------------------------------------

// The bytes of a workbook package (.xlsx, .ods) as its file holds it, from a file or from
// standard input: read whole, and no package whose parts may be unpacked needs more.
inline constexpr uint64_t kPackageBytes = uint64_t(2) << 30;

// ---- CSV -------------------------------------------------------------------------------------

// The bytes of a CSV text, from a file or from standard input, read as a stream into the cells:
// as much as a CSV output may take, so that what the host writes it reads back.
inline constexpr uint64_t kCsvBytes = uint64_t(1) << 30;

// The characters of one CSV field: as many as a cell holds.
inline constexpr size_t kCsvFieldChars = 32767;

// The bytes at the start of a CSV text from which its encoding and separator are told.
inline constexpr size_t kCsvLookBytes = 64 * 1024;

// A CSV's records and fields are a sheet's rows and columns: a field past the application's grid
// (Options::rows by Options::columns, 1,048,576 by 16,384) is refused, naming its line and the
// grid (CheckInGrid).

}  // namespace excel::budget
