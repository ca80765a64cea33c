// Displayed text of a cell value under a number format.
#include <cmath>
#include <cstdio>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace excel {
namespace {

std::string TrimZeros(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string Scientific(double d) {
    std::string s = runtime::ScientificText(d, 5);
    size_t e = s.find('e');
    std::string mant = TrimZeros(s.substr(0, e));
    std::string exp = s.substr(e + 1);  // "+11" or "-05"
    char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
    return mant + "E" + sign + digits;
}

// The "General" format in a standard-width column: at most 11 characters of digits.
std::string General(double d) {
    if (d == 0) return "0";
    double a = std::fabs(d);
    if (a >= 1e11 || a < 1e-9) return Scientific(d);
    int intDigits = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
    int decimals = std::max(0, 10 - intDigits);
    std::string s = TrimZeros(runtime::FixedText(d, decimals));
    if (s == "-0") s = "0";
    return s;
}

std::string DateText(double serial) {
    // A date outside the range (years 100 to 9999) cannot be shown: the host fills the cell
    // with "#".
    if (!(serial >= -657434 && serial < 2958466)) return "########";
    runtime::Date dt{serial};
    int y, m, day, hh, mm, ss;
    runtime::DateParts(dt, y, m, day);
    runtime::TimeParts(dt, hh, mm, ss);
    std::string out = std::to_string(m) + "/" + std::to_string(day) + "/" + std::to_string(y);
    if (serial != std::floor(serial)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %d:%02d", hh, mm);
        out += buf;
    }
    return out;
}

std::vector<std::string> Sections(const std::string& fmt) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < fmt.size(); ++i) {
        char ch = fmt[i];
        if (ch == '"') quoted = !quoted;
        if (ch == '\\' && i + 1 < fmt.size()) {
            out.back() += ch;
            out.back() += fmt[++i];
            continue;
        }
        if (ch == ';' && !quoted) {
            out.emplace_back();
            continue;
        }
        out.back() += ch;
    }
    return out;
}

// One numeric section: literals, 0 # ? placeholders, "." decimals, "," grouping, "%".
std::string NumberSection(double d, const std::string& sec) {
    std::string prefix, suffix;
    int intZeros = 0, decZeros = 0, decAll = 0;
    bool seenPoint = false, group = false, percent = false, seenDigit = false;
    bool afterDigits = false;
    for (size_t i = 0; i < sec.size(); ++i) {
        char ch = sec[i];
        std::string lit;
        if (ch == '"') {
            size_t j = sec.find('"', i + 1);
            if (j == std::string::npos) j = sec.size();
            lit = sec.substr(i + 1, j - i - 1);
            i = j;
        } else if (ch == '\\' && i + 1 < sec.size()) {
            lit = sec.substr(++i, 1);
        } else if (ch == '0' || ch == '#' || ch == '?') {
            seenDigit = true;
            if (seenPoint) {
                ++decAll;
                if (ch != '#') decZeros = decAll;
            } else if (ch != '#') {
                ++intZeros;
            }
            continue;
        } else if (ch == '.') {
            seenPoint = true;
            seenDigit = true;
            continue;
        } else if (ch == ',') {
            if (seenDigit && !seenPoint) group = true;
            continue;
        } else if (ch == '%') {
            percent = true;
            lit = "%";
        } else if (ch == '_' || ch == '*') {
            ++i;  // padding: nothing shown
            continue;
        } else if (ch == '[') {
            size_t j = sec.find(']', i);
            i = j == std::string::npos ? sec.size() : j;
            continue;
        } else {
            lit = std::string(1, ch);
        }
        if (seenDigit) afterDigits = true;
        (afterDigits ? suffix : prefix) += lit;
    }
    if (!seenDigit) return prefix + suffix;
    double v = std::fabs(d) * (percent ? 100 : 1);
    std::string num = runtime::FixedText(v, decAll);
    std::string ip = num, fp;
    if (size_t p = num.find('.'); p != std::string::npos) {
        ip = num.substr(0, p);
        fp = num.substr(p + 1);
    }
    while (static_cast<int>(fp.size()) > decZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
    if (ip == "0" && intZeros == 0) ip.clear();
    while (static_cast<int>(ip.size()) < intZeros) ip.insert(ip.begin(), '0');
    if (group && ip.size() > 3) {
        std::string g;
        int n = 0;
        for (size_t k = ip.size(); k-- > 0;) {
            g.insert(g.begin(), ip[k]);
            if (++n % 3 == 0 && k > 0) g.insert(g.begin(), ',');
        }
        ip = g;
    }
    std::string out = ip;
    if (seenPoint && (decAll > 0)) out += "." + fp;
    if (seenPoint && decAll > 0 && fp.empty() && decZeros == 0) out += "";
    return prefix + out + suffix;
}

}  // namespace

std::string FormatValue(const Variant& value, const std::string& numberFormat) {
    if (value.IsEmpty() || value.IsNull()) return {};
    if (value.IsError()) return ErrorText(value.ErrorCode());
    if (value.IsBool()) return value.Bool() ? "TRUE" : "FALSE";
    std::vector<std::string> secs = Sections(numberFormat);
    bool general = runtime::IEquals(numberFormat, "General") || numberFormat.empty();
    if (value.IsString()) {
        if (secs.size() >= 4) {
            std::string s = secs[3];
            if (s.empty()) return {};
            std::string out;
            for (size_t i = 0; i < s.size(); ++i) {
                if (s[i] == '@')
                    out += value.Str();
                else if (s[i] != '"')
                    out += s[i];
            }
            return out;
        }
        return value.Str();
    }
    if (value.IsObject()) return {};
    double d = value.IsDate() ? value.DateValue().serial : runtime::CDbl(value);
    // A cell cannot hold a number that is not finite; shown as the host's #NUM!.
    if (!std::isfinite(d)) return value.IsDate() ? DateText(d) : ErrorText(xlErrNum);
    if (general) return value.IsDate() ? DateText(d) : General(d);
    if (numberFormat == "@") return General(d);
    std::string sec;
    bool negSign = false;
    if (secs.size() == 1) {
        sec = secs[0];
        negSign = d < 0;
    } else if (d < 0) {
        sec = secs[1];
    } else if (d == 0 && secs.size() >= 3) {
        sec = secs[2];
    } else {
        sec = secs[0];
    }
    if (sec.empty()) return {};
    if (runtime::IEquals(sec, "General"))
        return (negSign || d >= 0 ? "" : "") + General(secs.size() == 1 ? d : std::fabs(d));
    std::string lower = runtime::LCase(sec);
    if (lower.find('y') != std::string::npos || lower.find('d') != std::string::npos)
        return DateText(d);
    std::string out = NumberSection(d, sec);
    bool allZero = true;
    for (char ch : out)
        if (ch >= '1' && ch <= '9') allZero = false;
    if (negSign && !allZero) out = "-" + out;
    return out;
}

}  // namespace excel
