#include "platform/registry/reg_file.h"

#include <cstdio>
#include <sstream>

namespace win::detail {
namespace {

const char* const kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                              "HKEY_USERS"};
const char* const kHeader = "Windows Registry Editor Version 5.00";

std::string RTrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string LTrim(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool ReadQuoted(const std::string& s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out.clear();
    out.reserve(s.size() - i);
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c == '\\') {
            if (i >= s.size()) return false;
            char e = s[i++];
            if (e != '\\' && e != '"') return false;
            out += e;
        } else {
            out += c;
        }
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHexBytes(const std::string& s, std::vector<uint8_t>& out) {
    out.clear();
    std::string t;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\\') t += c;
    if (t.empty()) return true;
    size_t i = 0;
    while (true) {
        if (i + 2 > t.size()) return false;
        int hi = HexDigit(t[i]), lo = HexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
        if (i == t.size()) return true;
        if (t[i] != ',') return false;
        ++i;
    }
}

bool ParseValue(const std::string& line, RegValue& v) {
    size_t i = 0;
    if (line.empty()) return false;
    if (line[0] == '@') {
        v.name.clear();
        i = 1;
    } else if (!ReadQuoted(line, i, v.name)) {
        return false;
    }
    if (i >= line.size() || line[i] != '=') return false;
    ++i;
    if (i < line.size() && line[i] == '"') {
        size_t j = i;
        std::string text;
        if (!ReadQuoted(line, j, text) || j != line.size()) return false;
        v.type = 1;
        v.data.reserve(text.size() + 1);
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return true;
    }
    std::string rest = line.substr(i);
    if (rest.rfind("dword:", 0) == 0) {
        std::string h = rest.substr(6);
        if (h.empty() || h.size() > 8) return false;
        uint32_t x = 0;
        for (char c : h) {
            int d = HexDigit(c);
            if (d < 0) return false;
            x = x * 16 + static_cast<uint32_t>(d);
        }
        v.type = 4;
        v.data = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                  static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
        return true;
    }
    if (rest.rfind("hex:", 0) == 0) {
        v.type = 3;
        return ParseHexBytes(rest.substr(4), v.data);
    }
    if (rest.rfind("hex(", 0) == 0) {
        size_t close = rest.find("):");
        if (close == std::string::npos || close == 4 || close > 12) return false;
        uint32_t t = 0;
        for (size_t k = 4; k < close; ++k) {
            int d = HexDigit(rest[k]);
            if (d < 0) return false;
            t = t * 16 + static_cast<uint32_t>(d);
        }
        v.type = t;
        return ParseHexBytes(rest.substr(close + 2), v.data);
    }
    return false;
}

// A hex value line, "name"=hex:... or @=hex(7):..., the only kind of line that runs on over the
// lines after it.
bool StartsHexValue(const std::string& line) {
    size_t i = 0;
    std::string name;
    if (!line.empty() && line[0] == '@')
        i = 1;
    else if (!ReadQuoted(line, i, name))
        return false;
    return line.compare(i, 5, "=hex:") == 0 || line.compare(i, 5, "=hex(") == 0;
}

// A kept line that ends in "\" would run on into the next one when read again; the blank line
// after it keeps it apart, as the line that ended it did in the file read.
void AppendKept(std::string& out, const std::string& kept) {
    out += kept + "\n";
    if (!kept.empty() && kept.back() == '\\') out += "\n";
}

// Appends the quoted form of [b, e): runs without a quote or backslash are copied whole.
void AppendQuoted(std::string& out, const char* b, const char* e) {
    out += '"';
    for (const char* run = b; run < e;) {
        const char* stop = run;
        while (stop < e && *stop != '"' && *stop != '\\') ++stop;
        out.append(run, stop);
        if (stop == e) break;
        out += '\\';
        out += *stop;
        run = stop + 1;
    }
    out += '"';
}

// A text value that the quoted form holds exactly: one NUL at the end and no control bytes.
bool PlainText(const RegValue& v) {
    if (v.type != 1 || v.data.empty() || v.data.back() != 0) return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i)
        if (v.data[i] < 0x20 || v.data[i] == 0x7f) return false;
    return true;
}

void AppendValueLine(std::string& line, const RegValue& v) {
    if (v.name.empty())
        line += '@';
    else
        AppendQuoted(line, v.name.data(), v.name.data() + v.name.size());
    line += '=';
    char buf[16];
    if (PlainText(v)) {
        const char* text = reinterpret_cast<const char*>(v.data.data());
        AppendQuoted(line, text, text + v.data.size() - 1);
    } else if (v.type == 4 && v.data.size() == 4) {
        uint32_t x = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                     (static_cast<uint32_t>(v.data[3]) << 24);
        snprintf(buf, sizeof buf, "dword:%08x", x);
        line += buf;
    } else {
        if (v.type == 3) {
            line += "hex:";
        } else {
            snprintf(buf, sizeof buf, "hex(%x):", v.type);
            line += buf;
        }
        static const char kDigits[] = "0123456789abcdef";
        line.reserve(line.size() + v.data.size() * 3);
        for (size_t i = 0; i < v.data.size(); ++i) {
            if (i) line += ',';
            line += kDigits[v.data[i] >> 4];
            line += kDigits[v.data[i] & 15];
        }
    }
}

std::string Parent(const std::string& path) {
    size_t p = path.rfind('\\');
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

}  // namespace

std::string Fold(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsRootName(const std::string& path) {
    for (const char* r : kRoots)
        if (Fold(path) == Fold(r)) return true;
    return false;
}

RegKey* Hive::Find(const std::string& path) {
    auto it = keys.find(Fold(path));
    return it == keys.end() ? nullptr : &it->second;
}

bool Hive::Create(const std::string& path) {
    if (path.empty() || Find(path)) return false;
    std::string parent = Parent(path);
    if (!parent.empty()) Create(parent);
    keys[Fold(path)].path = path;
    return true;
}

RegValue* Hive::FindValue(RegKey& key, const std::string& name) {
    std::string f = Fold(name);
    for (RegValue& v : key.values)
        if (Fold(v.name) == f) return &v;
    return nullptr;
}

Hive Parse(const std::string& text) {
    Hive hive;
    // Each line is copied once: a value may hold many megabytes.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t last = end;
        while (last > at &&
               (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
            --last;
        lines.emplace_back(text, at, last - at);
        at = end + 1;
    }
    // Hex data may run over several lines, each but the last ending with "\"; a blank line or a
    // section header ends it. A value that still cannot be parsed is kept as the lines it came
    // from.
    struct Line {
        std::string text, joinedRaw;  // joinedRaw: the lines a value ran over, else empty
        const std::string& Raw() const { return joinedRaw.empty() ? text : joinedRaw; }
    };
    std::vector<Line> joined;
    joined.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string l = std::move(lines[i]);
        if (StartsHexValue(l) && !l.empty() && l.back() == '\\' && i + 1 < lines.size() &&
            !lines[i + 1].empty() && lines[i + 1][0] != '[') {
            std::string raw = l;
            while (l.back() == '\\' && i + 1 < lines.size() && !lines[i + 1].empty() &&
                   lines[i + 1][0] != '[') {
                l.pop_back();
                l = RTrim(l + LTrim(lines[++i]));
                raw += "\n" + lines[i];
            }
            joined.push_back({std::move(l), std::move(raw)});
        } else {
            joined.push_back({std::move(l), {}});
        }
    }

    RegKey* current = nullptr;
    std::string* damaged = nullptr;
    bool first = true;
    for (const Line& line : joined) {
        const std::string& l = line.text;
        const std::string& raw = line.Raw();
        if (l.empty()) continue;
        if (first) {
            first = false;
            if (l == kHeader || l == "REGEDIT4" || l == "\xEF\xBB\xBF" + std::string(kHeader))
                continue;
        }
        if (l[0] == '[') {
            std::string path = l.size() >= 2 && l.back() == ']' ? l.substr(1, l.size() - 2) : "";
            std::string root = path.substr(0, path.find('\\'));
            bool ok = !path.empty() && IsRootName(root) && path.back() != '\\' &&
                      path.find("\\\\") == std::string::npos;
            if (ok) {
                hive.Create(path);
                current = hive.Find(path);
                damaged = nullptr;
            } else {
                hive.damagedSections.push_back(raw);
                damaged = &hive.damagedSections.back();
                current = nullptr;
            }
            continue;
        }
        RegValue v;
        if (current && l[0] != ';' && ParseValue(l, v)) {
            if (RegValue* old = hive.FindValue(*current, v.name))
                *old = std::move(v);
            else
                current->values.push_back(std::move(v));
        } else if (current) {
            current->rawLines.push_back(raw);
        } else if (damaged) {
            *damaged += "\n" + raw;
        } else {
            hive.preamble.push_back(raw);
        }
    }
    return hive;
}

std::string Write(const Hive& hive) {
    std::string out = std::string(kHeader) + "\n\n";
    size_t size = out.size();
    for (const auto& [folded, key] : hive.keys)
        for (const RegValue& v : key.values) size += v.name.size() + v.data.size() * 3 + 16;
    out.reserve(size);
    for (const std::string& l : hive.preamble) AppendKept(out, l);
    if (!hive.preamble.empty()) out += "\n";
    for (const auto& [folded, key] : hive.keys) {
        out += "[" + key.path + "]\n";
        for (const RegValue& v : key.values) {
            AppendValueLine(out, v);
            out += '\n';
        }
        for (const std::string& l : key.rawLines) AppendKept(out, l);
        out += "\n";
    }
    for (const std::string& s : hive.damagedSections) out += s + "\n\n";
    return out;
}

}  // namespace win::detail
