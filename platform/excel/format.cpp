// Displayed text of a cell value under a number format: sections for positive, negative, zero
// and text; digits, grouping, decimals, percent, scaling, exponents and fractions; dates and
// times; literals, currency symbols and the General format.
#include <algorithm>
#include <array>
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

// The digits of a non-negative number rounded to `decimals` places as a spreadsheet shows them:
// its 15 significant digits rounded half away from zero (2.675 shows 2.68). The integer digits
// ("0" for none) and exactly `decimals` decimal digits.
void Digits(double v, int decimals, std::string& whole, std::string& fraction) {
    decimals = std::clamp(decimals, 0, 30);
    std::string s = runtime::ScientificText(v, 14);  // d.dddddddddddddde±x
    size_t e = s.find('e');
    if (!std::isfinite(v) || e == std::string::npos) s = "0.00000000000000e+00", e = 16;
    std::string mantissa;
    for (size_t i = 0; i < e; ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i]))) mantissa += s[i];
    int exponent = std::atoi(s.c_str() + e + 1);
    // The digits from 10^(exponent) down, as many as are kept.
    int keep = exponent + 1 + decimals;  // digits before the rounding place
    std::string digits;
    if (v == 0 || keep < 0) {
        digits.clear();
    } else {
        digits = mantissa.substr(0, static_cast<size_t>(std::min<int>(keep, 15)));
        bool up = keep < 15 && keep >= 0 && mantissa[static_cast<size_t>(keep)] >= '5';
        while (static_cast<int>(digits.size()) < keep) digits += '0';
        if (up) {
            int i = static_cast<int>(digits.size()) - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9')
                digits[static_cast<size_t>(i--)] = '0';
            if (i >= 0)
                ++digits[static_cast<size_t>(i)];
            else {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
    }
    // digits now stands for the number times 10^decimals, rounded.
    const size_t total = digits.size();
    if (total <= static_cast<size_t>(decimals)) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(decimals) - total, '0') + digits;
    } else {
        whole = digits.substr(0, total - static_cast<size_t>(decimals));
        fraction = digits.substr(total - static_cast<size_t>(decimals));
    }
    size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
}

// ---- sections -----------------------------------------------------------------------------

std::vector<std::string> Sections(const std::string& fmt) {
    std::vector<std::string> out(1);
    bool quoted = false;
    int bracket = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        char ch = fmt[i];
        if (ch == '"') quoted = !quoted;
        if (!quoted && ch == '[') ++bracket;
        if (!quoted && ch == ']' && bracket > 0) --bracket;
        if (ch == '\\' && i + 1 < fmt.size()) {
            out.back() += ch;
            out.back() += fmt[++i];
            continue;
        }
        if (ch == ';' && !quoted && bracket == 0) {
            out.emplace_back();
            continue;
        }
        out.back() += ch;
    }
    return out;
}

// One piece of a section: a literal, or a code letter run of a date or number.
struct Piece {
    enum Kind { kLiteral, kCode, kElapsed, kText, kGeneral } kind;
    std::string text;
};

// The pieces of a section with its condition ("[>=100]") and whether it is a date or time.
struct Parsed {
    std::vector<Piece> pieces;
    bool date = false;
    bool hasCondition = false;
    int percent = 0;  // each "%" shows the number a hundred times larger
    std::string op;
    double operand = 0;
};

Parsed Parse(const std::string& sec) {
    // The system's long date stands for the locale's own, whatever code follows it.
    if (runtime::LCase(sec).find("[$-f800]") != std::string::npos)
        return Parse("dddd, mmmm d, yyyy");
    Parsed p;
    auto literal = [&](const std::string& t) {
        if (!p.pieces.empty() && p.pieces.back().kind == Piece::kLiteral)
            p.pieces.back().text += t;
        else
            p.pieces.push_back({Piece::kLiteral, t});
    };
    // A run of a number's code ("#,##0.00"; ".00" after seconds).
    auto number = [&](const std::string& run) {
        if (!p.pieces.empty() && p.pieces.back().kind == Piece::kCode &&
            std::string_view("0#?.,/Ee").find(p.pieces.back().text[0]) != std::string_view::npos)
            p.pieces.back().text += run;
        else
            p.pieces.push_back({Piece::kCode, run});
    };
    for (size_t i = 0; i < sec.size(); ++i) {
        const char ch = sec[i];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ch == '"') {
            size_t j = sec.find('"', i + 1);
            if (j == std::string::npos) j = sec.size();
            literal(sec.substr(i + 1, j - i - 1));
            i = j;
        } else if (ch == '\\' && i + 1 < sec.size()) {
            literal(sec.substr(++i, 1));
        } else if (ch == '_' && i + 1 < sec.size()) {
            ++i;
            literal(" ");  // the width of the next character
        } else if (ch == '*' && i + 1 < sec.size()) {
            ++i;  // fills the cell's width: nothing in a text
        } else if (ch == '[') {
            size_t j = sec.find(']', i);
            if (j == std::string::npos) j = sec.size();
            std::string code = sec.substr(i + 1, j - i - 1);
            std::string lowerCode = runtime::LCase(code);
            if (!code.empty() && code[0] == '$') {
                // A currency or locale: "[$€-407]" shows "€".
                literal(code.substr(1, code.find('-') == std::string::npos ? std::string::npos
                                                                           : code.find('-') - 1));
            } else if (!lowerCode.empty() &&
                       lowerCode.find_first_not_of(lowerCode[0]) == std::string::npos &&
                       (lowerCode[0] == 'h' || lowerCode[0] == 'm' || lowerCode[0] == 's')) {
                p.pieces.push_back({Piece::kElapsed, lowerCode});
                p.date = true;
            } else if (!code.empty() && (code[0] == '<' || code[0] == '>' || code[0] == '=')) {
                size_t k = 0;
                while (k < code.size() &&
                       std::string_view("<>=").find(code[k]) != std::string_view::npos)
                    ++k;
                p.hasCondition = true;
                p.op = code.substr(0, k);
                p.operand = std::strtod(code.c_str() + k, nullptr);
            }
            i = j;  // a colour and anything else shows nothing
        } else if (runtime::IEquals(sec.substr(i, 7), "General")) {
            p.pieces.push_back({Piece::kGeneral, ""});
            i += 6;
        } else if (runtime::IEquals(sec.substr(i, 5), "AM/PM") ||
                   runtime::IEquals(sec.substr(i, 3), "A/P")) {
            const size_t n = runtime::IEquals(sec.substr(i, 5), "AM/PM") ? 5 : 3;
            p.pieces.push_back({Piece::kCode, sec.substr(i, n)});
            p.date = true;
            i += n - 1;
        } else if ((ch == 'E' || ch == 'e') && i + 1 < sec.size() &&
                   (sec[i + 1] == '+' || sec[i + 1] == '-')) {
            number(sec.substr(i, 2));
            ++i;
        } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's' ||
                   lower == 'e') {
            size_t j = i;
            while (j < sec.size() && std::tolower(static_cast<unsigned char>(sec[j])) == lower) ++j;
            p.pieces.push_back({Piece::kCode, runtime::LCase(sec.substr(i, j - i))});
            p.date = true;
            i = j - 1;
        } else if (ch == '@') {
            p.pieces.push_back({Piece::kText, ""});
        } else if (ch == '%') {
            literal("%");
            ++p.percent;
        } else if (ch == '/' && i + 1 < sec.size() && sec[i + 1] >= '1' && sec[i + 1] <= '9') {
            // A fixed denominator: its digits are code, not literal text ("# ?/16").
            size_t j = i + 1;
            while (j < sec.size() && std::isdigit(static_cast<unsigned char>(sec[j]))) ++j;
            number(sec.substr(i, j - i));
            i = j - 1;
        } else if (ch == '0' || ch == '#' || ch == '?' || ch == '.' || ch == ',' || ch == '/') {
            number(std::string(1, ch));
        } else {
            literal(std::string(1, ch));
        }
    }
    return p;
}

// ---- numbers ------------------------------------------------------------------------------

// The greatest common divisor, for fractions.
int64_t Gcd(int64_t a, int64_t b) {
    while (b) {
        int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The digit placeholders of a number's code.
int Placeholders(const std::string& code) {
    return static_cast<int>(std::count_if(code.begin(), code.end(),
                                          [](char c) { return c == '0' || c == '#' || c == '?'; }));
}

// Integer digits ("" for none) in the placeholders of `code` ("#,##0"), grouped when it has a
// comma among them: from the right, extra digits in front, "0" showing a zero and "?" a blank
// where no digit is left. `literalAt(k)` gives the literals after code position k.
template <class LiteralAt>
std::string IntegerText(std::string digits, const std::string& code, const LiteralAt& literalAt) {
    const size_t lastDigit = code.find_last_of("0#?");
    if (lastDigit != std::string::npos && code.find(',') < lastDigit && digits.size() > 3) {
        std::string g;
        int n = 0;
        for (size_t k = digits.size(); k-- > 0;) {
            g.insert(g.begin(), digits[k]);
            if (++n % 3 == 0 && k > 0) g.insert(g.begin(), ',');
        }
        digits = g;
    }
    std::vector<std::pair<size_t, char>> slots;  // code position, placeholder
    for (size_t k = 0; k < code.size(); ++k)
        if (code[k] == '0' || code[k] == '#' || code[k] == '?') slots.push_back({k, code[k]});
    if (slots.empty()) return digits;
    std::string out;
    size_t used = 0;  // digits placed from the right
    for (size_t s = slots.size(); s-- > 0;) {
        out.insert(0, literalAt(slots[s].first + 1));
        const char ph = slots[s].second;
        if (used < digits.size()) {
            if (s == 0) {
                out.insert(0, digits.substr(0, digits.size() - used));
                used = digits.size();
            } else {
                out.insert(out.begin(), digits[digits.size() - 1 - used]);
                ++used;
                // A group separator counts with the digit before it.
                if (used < digits.size() && digits[digits.size() - 1 - used] == ',') {
                    out.insert(out.begin(), ',');
                    ++used;
                }
            }
        } else if (ph == '0') {
            out.insert(out.begin(), '0');
        } else if (ph == '?') {
            out.insert(out.begin(), ' ');
        }
    }
    return out;
}

// The number pieces of a section rendered: `v` is not negative.
std::string NumberPieces(double v, const Parsed& p) {
    // The code of the number as one pattern, the literals between its parts kept in place.
    std::string pattern;
    std::vector<std::pair<size_t, std::string>> literals;  // after this many pattern characters
    std::string prefix, suffix;
    bool seenCode = false;
    for (const Piece& piece : p.pieces) {
        if (piece.kind == Piece::kCode) {
            seenCode = true;
            if (!suffix.empty()) {
                literals.push_back({pattern.size(), suffix});
                suffix.clear();
            }
            pattern += piece.text;
        } else if (piece.kind == Piece::kLiteral) {
            (seenCode ? suffix : prefix) += piece.text;
        } else if (piece.kind == Piece::kGeneral) {
            (seenCode ? suffix : prefix) += General(v);
        }
    }
    if (pattern.empty()) return prefix + suffix;
    for (int k = 0; k < p.percent && k < 4; ++k) v *= 100;
    // A number a percent makes too large for the host shows as too large.
    if (!std::isfinite(v)) return ErrorText(xlErrNum);
    // Commas after the last digit (or before the decimal point) divide by a thousand each.
    size_t digitsEnd = pattern.find_last_of("0#?");
    if (digitsEnd != std::string::npos) {
        size_t point = pattern.find('.');
        for (size_t k = digitsEnd + 1; k < pattern.size() && pattern[k] == ','; ++k) v /= 1000;
        if (point != std::string::npos)
            for (size_t k = point; k-- > 0 && pattern[k] == ',';) v /= 1000;
    }
    auto literalAt = [&](size_t at) {
        std::string out;
        for (auto& [pos, text] : literals)
            if (pos == at) out += text;
        return out;
    };
    // Fractions: "# ?/?", "# ??/??", "?/8", "# ?/16".
    if (size_t slash = pattern.find('/'); slash != std::string::npos) {
        // The integer part is the code before a literal ahead of the numerator ("# ?/?").
        size_t numeratorStart = 0;
        for (auto& [pos, text] : literals)
            if (pos <= slash) numeratorStart = std::max(numeratorStart, pos);
        const bool hasWhole = numeratorStart > 0;
        const std::string numeratorCode = pattern.substr(numeratorStart, slash - numeratorStart);
        const std::string denominatorCode = pattern.substr(slash + 1);
        // A denominator written in digits is fixed ("?/16"); placeholders ask for the nearest
        // fraction with at most that many digits.
        const bool fixed = !denominatorCode.empty() && denominatorCode[0] >= '1' &&
                           denominatorCode[0] <= '9' &&
                           denominatorCode.find_first_not_of("0123456789") == std::string::npos;
        double whole = hasWhole ? std::floor(v) : 0;
        double rest = v - whole;
        int64_t num = 0, den = 1;
        if (fixed) {
            den = std::max<int64_t>(1, std::atoll(denominatorCode.substr(0, 9).c_str()));
            num = std::llround(rest * double(den));
        } else {
            int64_t maxDen = 1;
            for (int k = 0; k < std::min(Placeholders(denominatorCode), 4); ++k) maxDen *= 10;
            maxDen = std::max<int64_t>(1, maxDen - 1);
            double best = 2;
            for (int64_t d = 1; d <= maxDen; ++d) {
                int64_t n = std::llround(rest * double(d));
                double err = std::fabs(rest - double(n) / double(d));
                if (err < best - 1e-12) {
                    best = err;
                    num = n;
                    den = d;
                }
            }
            int64_t g = Gcd(num, den);
            if (g > 1) {
                num /= g;
                den /= g;
            }
        }
        if (hasWhole && num == den) {
            whole += 1;
            num = 0;
        }
        std::string out = prefix;
        if (hasWhole) {
            // A whole part of nothing shows only where the fraction shows nothing either.
            const std::string digits = whole == 0 && num != 0 ? "" : runtime::FixedText(whole, 0);
            out += IntegerText(digits, pattern.substr(0, numeratorStart), literalAt);
        }
        if (num == 0 && hasWhole) {
            // No fraction: blanks as wide as its placeholders and slash.
            const int width =
                Placeholders(numeratorCode) + 1 + (fixed ? 0 : Placeholders(denominatorCode));
            out += std::string(static_cast<size_t>(width), ' ');
        } else {
            out += IntegerText(std::to_string(num), numeratorCode,
                               [&](size_t k) { return literalAt(numeratorStart + k); });
            out += "/";
            // The denominator's digits from the left: "?" places left over show blanks after
            // them, "0" places zeros before them.
            std::string denominator = std::to_string(den);
            if (!fixed) {
                for (int k = static_cast<int>(denominator.size());
                     k < Placeholders(denominatorCode); ++k) {
                    const char ph = denominatorCode[static_cast<size_t>(k)];
                    if (ph == '?') denominator += ' ';
                    if (ph == '0') denominator.insert(denominator.begin(), '0');
                }
            }
            out += denominator;
        }
        return out + suffix;
    }
    // Exponents: "0.00E+00", "##0.0E+0".
    size_t e = pattern.find_first_of("Ee");
    std::string mantissaCode = e == std::string::npos ? pattern : pattern.substr(0, e);
    std::string exponentCode = e == std::string::npos ? "" : pattern.substr(e + 2);
    const size_t point = mantissaCode.find('.');
    std::string intCode = point == std::string::npos ? mantissaCode : mantissaCode.substr(0, point);
    std::string decCode = point == std::string::npos ? "" : mantissaCode.substr(point + 1);
    const int decimals = Placeholders(decCode);
    int exponent = 0;
    if (e != std::string::npos && v != 0) {
        const int intDigits = std::max(1, Placeholders(intCode));
        exponent = static_cast<int>(std::floor(std::log10(v)));
        if (intCode.find('#') != std::string::npos && intDigits > 1)
            exponent = static_cast<int>(std::floor(double(exponent) / intDigits)) * intDigits;
        else
            exponent -= intDigits - 1;
        v /= std::pow(10.0, exponent);
        // Rounding may carry into another digit: 9.999 shows 1.00E+01.
        std::string w, f;
        Digits(v, decimals, w, f);
        if (static_cast<int>(w.size()) > std::max(1, Placeholders(intCode)) &&
            intCode.find('#') == std::string::npos) {
            v /= 10;
            ++exponent;
        }
    }
    std::string whole, fraction;
    Digits(v, decimals, whole, fraction);
    if (whole == "0" && intCode.find('0') == std::string::npos) whole.clear();
    const std::string intText = IntegerText(whole, intCode, literalAt);
    std::string decText;
    if (point != std::string::npos) {
        // Trailing zeros of "#" and "?" places are left out ("?" shows a blank).
        std::string f = fraction;
        std::vector<char> slots;
        for (char c : decCode)
            if (c == '0' || c == '#' || c == '?') slots.push_back(c);
        int last = static_cast<int>(slots.size()) - 1;
        std::string out;
        for (int k = 0; k < static_cast<int>(slots.size()); ++k) out += f[static_cast<size_t>(k)];
        for (int k = last;
             k >= 0 && out[static_cast<size_t>(k)] == '0' && slots[static_cast<size_t>(k)] != '0';
             --k)
            out[static_cast<size_t>(k)] = slots[static_cast<size_t>(k)] == '?' ? ' ' : '\0';
        out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
        decText = "." + out;
        // The text before the point, unless the integer digits' last placeholder gave it.
        const size_t pointPos = intCode.size();
        if (intCode.empty() || std::string_view("0#?").find(intCode.back()) == std::string::npos)
            decText = literalAt(pointPos) + decText;
    }
    std::string out = prefix + intText + decText;
    if (e != std::string::npos) {
        const char sign = pattern[e + 1];
        std::string ex = std::to_string(std::abs(exponent));
        int minDigits = Placeholders(exponentCode);
        while (static_cast<int>(ex.size()) < minDigits) ex.insert(ex.begin(), '0');
        out += std::string(1, pattern[e]) + (exponent < 0 ? "-" : sign == '+' ? "+" : "") + ex;
    }
    return out + suffix;
}

// ---- dates --------------------------------------------------------------------------------

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

std::string Two(int64_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(n));
    return buf;
}

// The date and time pieces of a section rendered, the serial counted in the book's date system;
// false when the serial is no date the host shows.
bool DatePieces(double serial, const Parsed& p, bool date1904, std::string& out) {
    // Fractions of a second shown: ".0" after seconds.
    int secondDecimals = 0;
    for (size_t k = 0; k < p.pieces.size(); ++k)
        if (p.pieces[k].kind == Piece::kCode && p.pieces[k].text[0] == 's' &&
            k + 1 < p.pieces.size() && p.pieces[k + 1].kind == Piece::kCode &&
            p.pieces[k + 1].text[0] == '.')
            secondDecimals = static_cast<int>(
                std::count(p.pieces[k + 1].text.begin(), p.pieces[k + 1].text.end(), '0'));
    bool elapsed = false;
    for (const Piece& piece : p.pieces) elapsed = elapsed || piece.kind == Piece::kElapsed;
    // The system's days up to 9999-12-31; before its day 0 only a length of time shows.
    const double end = BookSerial(10000, 1, 1, date1904);
    if (!(std::fabs(serial) < end) || (serial < 0 && !elapsed)) return false;
    // A negative duration: its sign before the length of time it lasts.
    if (serial < 0) {
        out += "-";
        return DatePieces(-serial, p, date1904, out);
    }
    const double scale = std::pow(10.0, secondDecimals);
    // Rounded to what is shown, as a spreadsheet program rounds a time.
    const double ticks = std::round(serial * 86400.0 * scale);
    const double days = std::floor(ticks / (86400.0 * scale));
    const double inDay = ticks - days * 86400.0 * scale;
    const int64_t secondsInDay = static_cast<int64_t>(inDay / scale);
    const double part = inDay / scale - double(secondsInDay);
    int64_t year = 1900;
    int month = 1, day = 0;
    BookDay(static_cast<int64_t>(days), date1904, year, month, day);
    const int64_t hour = secondsInDay / 3600, minute = secondsInDay / 60 % 60,
                  second = secondsInDay % 60;
    const double totalSeconds = ticks / scale;
    bool twelve = false;
    for (const Piece& piece : p.pieces)
        if (piece.kind == Piece::kCode && (piece.text[0] == 'a' || piece.text[0] == 'A'))
            twelve = true;
    // Month or minute: "m" after an hour or before a second is a minute.
    auto isMinute = [&](size_t k) {
        for (size_t j = k; j-- > 0;) {
            if (p.pieces[j].kind == Piece::kLiteral) continue;
            if (p.pieces[j].kind == Piece::kCode && p.pieces[j].text[0] == 'h') return true;
            if (p.pieces[j].kind == Piece::kElapsed && p.pieces[j].text[0] == 'h') return true;
            break;
        }
        for (size_t j = k + 1; j < p.pieces.size(); ++j) {
            if (p.pieces[j].kind == Piece::kLiteral) continue;
            return p.pieces[j].kind == Piece::kCode && p.pieces[j].text[0] == 's';
        }
        return false;
    };
    const int weekday = BookWeekday(static_cast<int64_t>(days), date1904);
    for (size_t k = 0; k < p.pieces.size(); ++k) {
        const Piece& piece = p.pieces[k];
        const std::string& t = piece.text;
        if (piece.kind == Piece::kLiteral) {
            out += t;
        } else if (piece.kind == Piece::kElapsed) {
            double whole = t[0] == 'h'   ? std::floor(totalSeconds / 3600)
                           : t[0] == 'm' ? std::floor(totalSeconds / 60)
                                         : std::floor(totalSeconds);
            std::string n = runtime::FixedText(whole, 0);
            while (n.size() < t.size()) n.insert(n.begin(), '0');
            out += n;
        } else if (piece.kind == Piece::kCode) {
            const char c = t[0];
            if (c == 'y' || c == 'e') {
                out += t.size() <= 2 && c == 'y' ? Two(year % 100) : std::to_string(year);
            } else if (c == 'm' && isMinute(k)) {
                out += t.size() >= 2 ? Two(minute) : std::to_string(minute);
            } else if (c == 'm') {
                if (t.size() >= 5)
                    out += std::string(1, kMonths[month - 1][0]);
                else if (t.size() == 4)
                    out += kMonths[month - 1];
                else if (t.size() == 3)
                    out += std::string(kMonths[month - 1]).substr(0, 3);
                else
                    out += t.size() == 2 ? Two(month) : std::to_string(month);
            } else if (c == 'd') {
                if (t.size() >= 4)
                    out += kDays[weekday];
                else if (t.size() == 3)
                    out += std::string(kDays[weekday]).substr(0, 3);
                else
                    out += t.size() == 2 ? Two(day) : std::to_string(day);
            } else if (c == 'h') {
                int64_t h = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
                out += t.size() >= 2 ? Two(h) : std::to_string(h);
            } else if (c == 's') {
                out += t.size() >= 2 ? Two(second) : std::to_string(second);
            } else if (c == '.') {
                std::string digits = runtime::FixedText(part, secondDecimals);
                size_t dot = digits.find('.');
                out += dot == std::string::npos ? "" : digits.substr(dot);
            } else if (c == 'a' || c == 'A') {
                const bool pm = hour >= 12;
                if (t.size() == 5)
                    out += std::isupper(static_cast<unsigned char>(t[0])) ? (pm ? "PM" : "AM")
                                                                          : (pm ? "pm" : "am");
                else
                    out += std::string(1, pm ? t[2] : t[0]);
            } else {
                out += t;
            }
        }
    }
    return true;
}

bool Satisfies(double d, const Parsed& p) {
    if (p.op == "<") return d < p.operand;
    if (p.op == "<=" || p.op == "=<") return d <= p.operand;
    if (p.op == ">") return d > p.operand;
    if (p.op == ">=" || p.op == "=>") return d >= p.operand;
    if (p.op == "<>") return d != p.operand;
    return d == p.operand;
}

// The date text the host shows for a date value in the General format, its serial counted in
// the book's date system.
std::string DateText(double serial, bool date1904) {
    Parsed p = Parse(serial != std::floor(serial) ? "m/d/yyyy h:mm" : "m/d/yyyy");
    std::string out;
    if (!DatePieces(serial, p, date1904, out)) return "########";
    return out;
}

// Whether a section shows a text ("@" outside quotes).
bool HasTextPiece(const std::string& section) {
    for (const Piece& piece : Parse(section).pieces)
        if (piece.kind == Piece::kText) return true;
    return false;
}

}  // namespace

std::string GeneralTextInFull(const Variant& value) {
    // Between 1E-9 and 1E-4 a number's 15 significant digits show without an exponent when
    // they fit in 16 decimals (0.000001234); elsewhere as the constant is written.
    if (!value.IsNumber() || value.IsDate()) return ConstantText(value);
    const double d = runtime::CDbl(value);
    if (!(std::fabs(d) >= 9e-10 && std::fabs(d) < 1e-4)) return ConstantText(value);
    std::string s = runtime::ScientificText(d, 14);  // -d.dddddddddddddde-xx
    const size_t e = s.find('e');
    const int exponent = e == std::string::npos ? 0 : std::atoi(s.c_str() + e + 1);
    if (exponent < -9 || exponent > -5) return ConstantText(value);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (std::isdigit(static_cast<unsigned char>(s[i]))) digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (-exponent - 1 + static_cast<int>(digits.size()) > 16) return ConstantText(value);
    return (d < 0 ? "-0." : "0.") + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
}

std::string FormatValue(const Variant& value, const std::string& numberFormat, bool date1904) {
    if (value.IsEmpty() || value.IsNull()) return {};
    if (value.IsError()) return ErrorText(value.ErrorCode());
    if (value.IsBool()) return value.Bool() ? "TRUE" : "FALSE";
    if (value.IsObject()) return {};
    std::vector<std::string> secs = Sections(numberFormat);
    const bool general = runtime::IEquals(numberFormat, "General") || numberFormat.empty();
    if (value.IsString()) {
        // A text shows through the fourth section, or through a lone section that has "@".
        const std::string* sec = secs.size() >= 4 ? &secs[3] : nullptr;
        if (!sec && secs.size() == 1 && secs[0].find('@') != std::string::npos) sec = &secs[0];
        if (!sec) return value.Str();
        std::string out;
        for (const Piece& piece : Parse(*sec).pieces) {
            if (piece.kind == Piece::kText)
                out += value.Str();
            else if (piece.kind == Piece::kLiteral)
                out += piece.text;
        }
        return out;
    }
    double d = value.IsDate() ? BookSerialOf(value.DateValue(), date1904) : runtime::CDbl(value);
    // A cell cannot hold a number that is not finite; shown as the host's #NUM!.
    if (!std::isfinite(d)) return value.IsDate() ? DateText(d, date1904) : ErrorText(xlErrNum);
    if (general) return value.IsDate() ? DateText(d, date1904) : General(d);
    // A format of one section for texts ("@", "@\" units\"") shows a number as General does.
    if (secs.size() == 1 && HasTextPiece(secs[0])) return General(d);
    // The section for the number, and whether it shows the sign itself.
    std::vector<Parsed> parsed;
    for (size_t i = 0; i < secs.size() && i < 3; ++i) parsed.push_back(Parse(secs[i]));
    const Parsed* sec = nullptr;
    bool ownSign = false;  // the section gives the number without its sign
    if (parsed[0].hasCondition || (parsed.size() > 1 && parsed[1].hasCondition)) {
        if (parsed[0].hasCondition ? Satisfies(d, parsed[0]) : d >= 0) {
            sec = &parsed[0];
        } else if (parsed.size() > 1 && (!parsed[1].hasCondition || Satisfies(d, parsed[1]))) {
            sec = &parsed[1];
            ownSign = !parsed[1].hasCondition || d < 0;
        } else {
            sec = parsed.size() > 2 ? &parsed[2] : &parsed[0];
        }
        ownSign = ownSign || (d < 0 && !sec->hasCondition);
    } else if (parsed.size() == 1) {
        sec = &parsed[0];
    } else if (d < 0) {
        sec = &parsed[1];
        ownSign = true;
    } else if (d == 0 && parsed.size() >= 3) {
        sec = &parsed[2];
    } else {
        sec = &parsed[0];
    }
    if (sec->pieces.empty()) return {};
    if (sec->date) {
        std::string out;
        if (!DatePieces(ownSign ? std::fabs(d) : d, *sec, date1904, out)) return "########";
        return out;
    }
    std::string out = NumberPieces(std::fabs(d), *sec);
    bool allZero = true;
    for (char ch : out)
        if (ch >= '1' && ch <= '9') allZero = false;
    if (d < 0 && !ownSign && !allZero) out = "-" + out;
    return out;
}

}  // namespace excel
