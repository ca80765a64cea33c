// The values of .ods cells: every value type (numbers, percentages, currencies, dates, times,
// booleans, texts, error results), dates counted as the program that wrote the book counts them,
// and what LibreOffice and Gnumeric write where a value has no form of its type. Part of the
// workbook file module.
#include "platform/excel_files/ods_values.h"

#include <cctype>
#include <cmath>

#include "platform/excel_files/book_builder.h"
#include "platform/excel_files/xml_text.h"

namespace excel::ods {

int32_t ErrorValueOf(std::string_view text) {
    if (int32_t code = ErrorCodeOf(text)) return code;
    if (!text.starts_with("Err:") || text.size() != 7) return 0;
    const int64_t number = IntegerOr(std::string(text.substr(4)), 0);
    if (number < 501 || number > 599) return 0;
    switch (number) {
        case 502:  // an invalid argument
        case 504:  // an error in the list of arguments
        case 508:  // a parenthesis missing
        case 509:  // an operator missing
        case 510:  // an operand missing
        case 511:  // an argument missing
        case 519:  // no value
        case 522:  // a circular reference
            return xlErrValue;
        case 503:
            return xlErrNum;
        case 521:
            return xlErrNull;
        case 524:
            return xlErrRef;
        case 525:
            return xlErrName;
        case 532:
            return xlErrDiv0;
        default:  // LibreOffice's own failures: the formula has no answer
            return xlErrNA;
    }
}

bool Duration(std::string_view text, double& days) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text[0] != 'P') return false;
    text.remove_prefix(1);
    double total = 0;
    bool time = false;
    while (!text.empty()) {
        if (text[0] == 'T') {
            time = true;
            text.remove_prefix(1);
            continue;
        }
        size_t end = text[0] == '-' ? 1 : 0;
        while (end < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
            ++end;
        if (end == 0 || end >= text.size()) return false;
        double v = NumberOr(std::string(text.substr(0, end)), std::nan(""));
        if (!std::isfinite(v)) return false;
        const char unit = text[end];
        if (unit == 'D' && !time)
            total += v;
        else if (unit == 'H' && time)
            total += v / 24;
        else if (unit == 'M' && time)
            total += v / 1440;
        else if (unit == 'S' && time)
            total += v / 86400;
        else
            return false;
        text.remove_prefix(end + 1);
    }
    days = negative ? -total : total;
    return true;
}

bool DateSerial(std::string_view text, const DateCount& count, double& serial) {
    if (!DateTimeSerial(text, count.date1904, serial)) return false;
    // OpenDocument counts a date from the null date, 1899-12-30 being 0, as LibreOffice writes
    // and reads it. From 1900-01-01 on the book's dates are the spreadsheet's; before it, the
    // spreadsheet's count is a day less (it counts a 1900-02-29), which LibreOffice's own .xlsx
    // does not take: a time of day alone is 0.5, not -0.5. Gnumeric writes the spreadsheet's.
    if (!count.date1904 && !count.gnumeric && serial < 1) serial += 1;
    return true;
}

namespace {

// What of a value of the type cannot be read: the value as given, or its absence.
std::string Unreadable(const std::string& type, const std::optional<std::string>& value) {
    return value ? "the " + type + " " + Shown(*value) : "a " + type + " without its value";
}

}  // namespace

CellValueRead ValueOf(const ValueAttributes& a, const std::string& text, bool formula,
                      const DateCount& count) {
    CellValueRead read;
    const std::string& type = a.type;
    if (a.extType == "error") {
        // A formula's error: its text, whatever value type goes with it.
        const std::string shown = a.string && !a.string->empty() ? *a.string : text;
        const int32_t error = ErrorValueOf(shown);
        read.value = error ? Variant::CVErr(error) : Variant(shown);
    } else if (type == "float" || type == "percentage" || type == "currency") {
        const double v = NumberOr(a.number, std::nan(""));
        if (std::isfinite(v))
            read.value = Variant(v);
        else
            read.unreadable = Unreadable(type, a.number);
    } else if (type == "date") {
        double serial = 0;
        if (a.date && a.date->empty()) {
            // Gnumeric's 1900-02-29, which no calendar holds: serial 60 where Gnumeric wrote it,
            // none for a formula (computed again where it is opened).
            if (count.gnumeric && !count.date1904 && !formula)
                read.value = Variant(60.0);
            else if (!formula)
                read.unreadable = "an empty date";
        } else if (a.date && DateSerial(*a.date, count, serial)) {
            read.value = Variant(serial);
        } else {
            read.unreadable = Unreadable(type, a.date);
        }
    } else if (type == "time") {
        double days = 0;
        if (a.time && Duration(*a.time, days))
            read.value = Variant(days);
        else
            read.unreadable = Unreadable(type, a.time);
    } else if (type == "boolean") {
        const std::string b = a.boolean.value_or("");
        const double number = NumberOr(a.boolean, std::nan(""));
        if (b == "true" || b == "false" || b == "1" || b == "0") {
            read.value = Variant(b == "true" || b == "1");
        } else if (std::isfinite(number)) {
            // LibreOffice's BOOLEAN format over a number: it writes the number, and shows it as
            // TRUE or FALSE.
            read.value = Variant(number);
            read.truthShown = true;
        } else {
            read.unreadable = Unreadable(type, a.boolean);
        }
    } else if (type == "string") {
        const std::string s = a.string ? *a.string : text;
        if (formula && ErrorValueOf(s))
            read.value = Variant::CVErr(ErrorValueOf(s));
        else if (!s.empty())
            read.value = Variant(s);
    }
    return read;
}

}  // namespace excel::ods
