// The workbook's date systems: where a serial number of the book meets a calendar date.
#include <cmath>

#include "platform/excel/book_model.h"

namespace excel {
namespace {

// 1904-01-01, the 1904 system's day 0, as the run time counts it.
constexpr int64_t k1904Start = 1462;
// 1900-03-01, from which the 1900 system counts as the run time does: before it, the 1900 system
// counts the 1900-02-29 that the calendar does not have.
constexpr int64_t kMarch1900 = 61;

// The serial of a day the run time counts as `civil`.
int64_t BookSerialOfDay(int64_t civil, bool date1904) {
    if (date1904) return civil - k1904Start;
    return civil >= kMarch1900 ? civil : civil - 1;
}

}  // namespace

double BookSerial(int64_t year, int month, int day, bool date1904) {
    if (!date1904 && year == 1900 && month == 2 && day == 29) return 60;
    return static_cast<double>(BookSerialOfDay(runtime::CivilDay(year, month, day), date1904));
}

void BookDay(int64_t days, bool date1904, int64_t& year, int& month, int& day) {
    if (date1904) return runtime::CivilDate(days + k1904Start, year, month, day);
    if (days == 0 || days == 60) {
        year = 1900;
        month = days ? 2 : 1;
        day = days ? 29 : 0;
        return;
    }
    runtime::CivilDate(days >= kMarch1900 ? days : days + 1, year, month, day);
}

int BookWeekday(int64_t days, bool date1904) {
    const int64_t in1900 = date1904 ? days + k1904Start : days;
    return static_cast<int>((in1900 % 7 + 7 + 6) % 7);
}

double BookSerialOf(runtime::Date date, bool date1904) {
    const double whole = std::trunc(date.serial);
    // A time of day alone, and a number no calendar holds, stay as they are.
    if (whole == 0 || !(std::fabs(whole) < 1e15)) return date.serial;
    // The run time's time of a day before 1899-12-30 is the fraction's size.
    const double time = std::fabs(date.serial - whole);
    return static_cast<double>(BookSerialOfDay(static_cast<int64_t>(whole), date1904)) + time;
}

}  // namespace excel
