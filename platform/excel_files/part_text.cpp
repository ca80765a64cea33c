// Writing a part's text for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/part_text.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "platform/excel/book_model.h"
#include "platform/excel_files/package_parts.h"
#include "platform/excel_files/xml_splice.h"
#include "runtime/csv.h"

namespace excel {

void AppendInteger(std::string& out, int64_t n) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
}

void AppendNumber(std::string& out, double n) {
    if (!std::isfinite(n)) n = 0;
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, end);
}

std::string NumberText(double n) {
    std::string out;
    AppendNumber(out, n);
    return out;
}

void AppendCellRef(std::string& out, int32_t r, int32_t c) {
    out += ColumnLetters(c);
    AppendInteger(out, r);
}

std::string CellRef(int32_t r, int32_t c) {
    std::string out;
    AppendCellRef(out, r, c);
    return out;
}

std::string BlockRef(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
    std::string out = CellRef(r1, c1);
    if (r1 != r2 || c1 != c2) {
        out += ':';
        AppendCellRef(out, r2, c2);
    }
    return out;
}

void AppendText(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b >= 0x80 || b == '_' || b == '&' || b == '<' || b == '>') {
            out += splice::Escape(EncodeEscapes(text));
            return;
        }
    }
    out.append(text);
}

std::string AttributeText(std::string_view text) {
    return splice::Escape(EncodeEscapes(text));
}

namespace {

// The encoding the part's declaration names, in lower case; "" when it names none.
std::string DeclaredEncoding(std::string_view bytes, size_t& from, size_t& to) {
    if (!bytes.starts_with("<?xml")) return "";
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return "";
    from = declaration.find_first_of("\"'", at);
    if (from == std::string_view::npos) return "";
    to = declaration.find(declaration[from], from + 1);
    if (to == std::string_view::npos) return "";
    std::string name(declaration.substr(from + 1, to - from - 1));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

std::optional<std::string> Converted(std::string_view bytes, const std::string& from) {
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char* to = out.data();
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1)) break;
        // Room runs out: more is made. Any other failure is a text of another encoding.
        ok = errno == E2BIG;
        if (!ok) break;
        const size_t done = static_cast<size_t>(to - out.data());
        out.resize(out.size() * 2);
        to = out.data() + done;
        outLeft = out.size() - done;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

}  // namespace

std::optional<std::string> XmlAsUtf8(std::string bytes) {
    auto byte = [&](size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 1;
    };
    std::string from;
    size_t mark = 0;
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        from = "UTF-16LE";
        mark = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
        from = "UTF-16BE";
        mark = 2;
    } else if (byte(0) == '<' && byte(1) == 0) {
        from = "UTF-16LE";
    } else if (byte(0) == 0 && byte(1) == '<') {
        from = "UTF-16BE";
    } else if (!bytes.starts_with("\xEF\xBB\xBF")) {
        size_t a = 0, b = 0;
        std::string name = DeclaredEncoding(bytes, a, b);
        if (!name.empty() && name != "utf-8" && name != "utf8") from = name;
    }
    if (from.empty()) {
        if (runtime::IsUtf8(bytes)) return bytes;
        std::string out, pending;
        AppendRepaired(bytes, true, out, pending);
        return out;
    }
    auto out = Converted(std::string_view(bytes).substr(mark), from);
    if (!out) return std::nullopt;
    size_t a = 0, b = 0;
    if (!DeclaredEncoding(*out, a, b).empty()) out->replace(a + 1, b - a - 1, "UTF-8");
    return out;
}

std::string Cut(std::string_view text, size_t from, size_t to) {
    return std::string(text.substr(from, to - from));
}

std::string WithAttributeOf(std::string_view tag, std::string_view name,
                            std::optional<std::string_view> value) {
    splice::Tag t;
    size_t at = 0;
    splice::NextTag(tag, at, t);
    return splice::WithAttribute(t, name, value);
}

std::string WithFirstTag(std::string_view text, std::string_view local, std::string_view name,
                         std::optional<std::string_view> value) {
    size_t at = 0;
    splice::Tag t;
    while (splice::NextTag(text, at, t))
        if (t.kind != splice::Tag::kEnd && t.Is(local))
            return Cut(text, 0, t.begin) + splice::WithAttribute(t, name, value) +
                   Cut(text, t.end, text.size());
    return std::string(text);
}

std::string AsStartTag(std::string_view tag) {
    std::string out(tag);
    if (out.ends_with("/>")) out.replace(out.size() - 2, 2, ">");
    return out;
}

}  // namespace excel
