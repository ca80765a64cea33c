#include "platform/registry/reg_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>

namespace win::detail {
namespace {

const char* const kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                              "HKEY_USERS"};
const char* const kHeader = "Windows Registry Editor Version 5.00";
// Text values this long stay in the text read, and are written from there; shorter ones are
// copied out, so that they keep no large file in memory, and a small file is written in one go.
constexpr size_t kKeptInPlace = 64 * 1024;

std::string RTrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string_view LTrim(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Reads a quoted text starting at s[i] == '"'; i ends after the closing quote.
bool ReadQuoted(std::string_view s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out.clear();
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

// Checks the quoted text starting at s[i] == '"' without copying it; i ends after the closing
// quote. escapes counts the escaped characters; control tells whether a control byte is in it.
bool ScanQuoted(std::string_view s, size_t& i, size_t& escapes, bool& control) {
    static const auto kClass = [] {
        std::array<uint8_t, 256> t{};
        for (int c = 0; c < 0x20; ++c) t[c] = 1;
        t[0x7f] = 1;
        t['"'] = 2;
        t['\\'] = 3;
        return t;
    }();
    if (i >= s.size() || s[i] != '"') return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i + 1;
    const auto* end = reinterpret_cast<const unsigned char*>(s.data()) + s.size();
    escapes = 0;
    control = false;
    while (p < end) {
        uint8_t k = kClass[*p++];
        if (k == 0) continue;
        if (k == 1) {
            control = true;
        } else if (k == 2) {
            i = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(s.data()));
            return true;
        } else {
            if (p == end || (*p != '\\' && *p != '"')) return false;
            ++p;
            ++escapes;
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

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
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

// file: the owner of the text the line lies in, for a text value kept where it was read; null
// for a line put together from several.
bool ParseValue(std::string_view line, RegValue& v, const std::shared_ptr<const void>& file) {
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
        size_t j = i, escapes = 0;
        bool control = false;
        if (!ScanQuoted(line, j, escapes, control) || j != line.size()) return false;
        v.type = 1;
        if (file && !control && j - i >= kKeptInPlace) {
            // Written back as it stands, which is how it would be written anew.
            v.KeepQuoted(std::shared_ptr<const char>(file, line.data() + i), j - i, escapes);
        } else {
            std::string text;
            ReadQuoted(line, i, text);
            std::vector<uint8_t> data(text.begin(), text.end());
            data.push_back(0);
            v.SetData(std::move(data));
        }
        return true;
    }
    std::string_view rest = line.substr(i);
    if (rest.starts_with("dword:")) {
        std::string_view h = rest.substr(6);
        if (h.empty() || h.size() > 8) return false;
        uint32_t x = 0;
        for (char c : h) {
            int d = HexDigit(c);
            if (d < 0) return false;
            x = x * 16 + static_cast<uint32_t>(d);
        }
        v.type = 4;
        v.SetData({static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                   static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)});
        return true;
    }
    std::vector<uint8_t> data;
    if (rest.starts_with("hex:")) {
        v.type = 3;
        if (!ParseHexBytes(rest.substr(4), data)) return false;
        v.SetData(std::move(data));
        return true;
    }
    if (rest.starts_with("hex(")) {
        size_t close = rest.find("):");
        if (close == std::string::npos || close == 4 || close > 12) return false;
        uint32_t t = 0;
        for (size_t k = 4; k < close; ++k) {
            int d = HexDigit(rest[k]);
            if (d < 0) return false;
            t = t * 16 + static_cast<uint32_t>(d);
        }
        v.type = t;
        if (!ParseHexBytes(rest.substr(close + 2), data)) return false;
        v.SetData(std::move(data));
        return true;
    }
    return false;
}

// A hex value line, "name"=hex:... or @=hex(7):..., the only kind of line that runs on over the
// lines after it.
bool StartsHexValue(std::string_view line) {
    size_t i = 0;
    std::string name;
    if (!line.empty() && line[0] == '@')
        i = 1;
    else if (!ReadQuoted(line, i, name))
        return false;
    return line.substr(i).starts_with("=hex:") || line.substr(i).starts_with("=hex(");
}

// A kept line that ends in "\" would run on into the next one when read again; the blank line
// after it keeps it apart, as the line that ended it did in the file read.
void AppendKept(Written& out, const std::string& kept) {
    out.Append(kept);
    out.Append('\n');
    if (!kept.empty() && kept.back() == '\\') out.Append('\n');
}

// Appends the quoted form of [b, e): runs without a quote or backslash are copied whole.
void AppendQuoted(Written& out, const char* b, const char* e) {
    out.Append('"');
    for (const char* run = b; run < e;) {
        const char* stop = run;
        while (stop < e && *stop != '"' && *stop != '\\') ++stop;
        out.Append(std::string_view(run, static_cast<size_t>(stop - run)));
        if (stop == e) break;
        out.Append('\\');
        out.Append(*stop);
        run = stop + 1;
    }
    out.Append('"');
}

// A text value that the quoted form holds exactly: one NUL at the end and no control bytes.
bool PlainText(uint32_t type, const std::vector<uint8_t>& data) {
    if (type != 1 || data.empty() || data.back() != 0) return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] < 0x20 || data[i] == 0x7f) return false;
    return true;
}

void AppendValueLine(Written& line, const RegValue& v) {
    if (v.name.empty())
        line.Append('@');
    else
        AppendQuoted(line, v.name.data(), v.name.data() + v.name.size());
    line.Append('=');
    if (std::string_view quoted = v.Quoted(); !quoted.empty()) {
        line.AppendKept(quoted);
        return;
    }
    const std::vector<uint8_t>& data = v.Held();
    char buf[16];
    if (PlainText(v.type, data)) {
        const char* text = reinterpret_cast<const char*>(data.data());
        AppendQuoted(line, text, text + data.size() - 1);
    } else if (v.type == 4 && data.size() == 4) {
        uint32_t x =
            data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
        snprintf(buf, sizeof buf, "dword:%08x", x);
        line.Append(buf);
    } else {
        if (v.type == 3) {
            line.Append("hex:");
        } else {
            snprintf(buf, sizeof buf, "hex(%x):", v.type);
            line.Append(buf);
        }
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(data.size() * 3);
        for (size_t i = 0; i < data.size(); ++i) {
            if (i) hex += ',';
            hex += kDigits[data[i] >> 4];
            hex += kDigits[data[i] & 15];
        }
        line.Append(hex);
    }
}

// Calls f(run, size) for the runs of a kept value's bytes: the quoted text unescaped, then its
// NUL.
template <class F>
void ForEachRun(std::string_view quoted, F f) {
    const char* p = quoted.data() + 1;
    const char* end = quoted.data() + quoted.size() - 1;
    while (p < end) {
        const char* slash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
        if (!slash) slash = end;
        if (slash > p && !f(p, static_cast<size_t>(slash - p))) return;
        if (slash == end) break;
        if (!f(slash + 1, 1)) return;
        p = slash + 2;
    }
    f("", 1);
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

Hive Parse(std::string text) {
    auto owner = std::make_shared<const std::string>(std::move(text));
    return Parse(*owner, owner);
}

Hive Parse(std::string_view t, std::shared_ptr<const void> file) {
    Hive hive;
    // Lines are not copied: a value may hold many megabytes, and a text value stays where it is.
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < t.size();) {
        size_t end = t.find('\n', at);
        if (end == std::string_view::npos) end = t.size();
        size_t last = end;
        while (last > at && (t[last - 1] == ' ' || t[last - 1] == '\t' || t[last - 1] == '\r'))
            --last;
        lines.emplace_back(t.data() + at, last - at);
        at = end + 1;
    }
    // Hex data may run over several lines, each but the last ending with "\"; a blank line or a
    // section header ends it. A value that still cannot be parsed is kept as the lines it came
    // from.
    struct Line {
        std::string_view text, raw;  // raw: the lines a value ran over, else text
        bool inFile;                 // text is a line of the file, not put together
        size_t number;               // of its first line in the file, 1-based
    };
    std::deque<std::string> made;  // the lines put together, and the lines they came from
    std::vector<Line> joined;
    joined.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        if (StartsHexValue(l) && !l.empty() && l.back() == '\\' && i + 1 < lines.size() &&
            !lines[i + 1].empty() && lines[i + 1][0] != '[') {
            std::string whole(l), raw(l);
            const size_t number = i + 1;
            while (whole.back() == '\\' && i + 1 < lines.size() && !lines[i + 1].empty() &&
                   lines[i + 1][0] != '[') {
                whole.pop_back();
                whole = RTrim(whole + std::string(LTrim(lines[++i])));
                raw += "\n";
                raw += lines[i];
            }
            const std::string& w = made.emplace_back(std::move(whole));
            const std::string& r = made.emplace_back(std::move(raw));
            joined.push_back({w, r, false, number});
        } else {
            joined.push_back({l, l, true, i + 1});
        }
    }

    RegKey* current = nullptr;
    std::string* damaged = nullptr;
    bool first = true;
    auto count = [&](const Line& line) {
        if (line.text[0] == ';') return;  // a comment
        if (!hive.firstDamagedLine) hive.firstDamagedLine = line.number;
        hive.damagedLines +=
            1 + static_cast<size_t>(std::count(line.raw.begin(), line.raw.end(), '\n'));
    };
    for (const Line& line : joined) {
        std::string_view l = line.text, raw = line.raw;
        if (l.empty()) continue;
        if (first) {
            first = false;
            if (l == kHeader || l == "REGEDIT4" || l == "\xEF\xBB\xBF" + std::string(kHeader))
                continue;
        }
        if (l[0] == '[') {
            std::string path(l.size() >= 2 && l.back() == ']' ? l.substr(1, l.size() - 2) : "");
            std::string root = path.substr(0, path.find('\\'));
            bool ok = !path.empty() && IsRootName(root) && path.back() != '\\' &&
                      path.find("\\\\") == std::string::npos;
            if (ok) {
                hive.Create(path);
                current = hive.Find(path);
                damaged = nullptr;
            } else {
                count(line);
                hive.damagedSections.emplace_back(raw);
                damaged = &hive.damagedSections.back();
                current = nullptr;
            }
            continue;
        }
        RegValue v;
        if (current && l[0] != ';' && ParseValue(l, v, line.inFile ? file : nullptr)) {
            if (RegValue* old = hive.FindValue(*current, v.name))
                *old = std::move(v);
            else
                current->values.push_back(std::move(v));
            continue;
        }
        count(line);
        if (current)
            current->rawLines.emplace_back(raw);
        else if (damaged)
            damaged->append("\n").append(raw);
        else
            hive.preamble.emplace_back(raw);
    }
    return hive;
}

void Written::AppendKept(std::string_view outside) {
    if (outside.size() < kKeptInPlace)
        own_ += outside;
    else
        kept_.push_back({own_.size(), outside});
}

std::vector<std::string_view> Written::Pieces() const {
    std::vector<std::string_view> out;
    size_t at = 0;
    for (const Kept& k : kept_) {
        if (k.ownAt > at) out.emplace_back(own_.data() + at, k.ownAt - at);
        out.push_back(k.text);
        at = k.ownAt;
    }
    if (own_.size() > at || out.empty()) out.emplace_back(own_.data() + at, own_.size() - at);
    return out;
}

std::string Written::Text() const {
    std::string out;
    size_t size = 0;
    for (std::string_view p : Pieces()) size += p.size();
    out.reserve(size);
    for (std::string_view p : Pieces()) out += p;
    return out;
}

Written WritePieces(const Hive& hive) {
    Written out;
    size_t size = std::string_view(kHeader).size() + 2;
    for (const auto& [folded, key] : hive.keys) {
        size += key.path.size() + 4;
        for (const RegValue& v : key.values) {
            size_t quoted = v.Quoted().size();
            size += v.name.size() + 16 + (quoted ? 0 : v.Size() * 3);
        }
    }
    out.Reserve(size);
    out.Append(kHeader);
    out.Append("\n\n");
    for (const std::string& l : hive.preamble) AppendKept(out, l);
    if (!hive.preamble.empty()) out.Append('\n');
    for (const auto& [folded, key] : hive.keys) {
        out.Append('[');
        out.Append(key.path);
        out.Append("]\n");
        for (const RegValue& v : key.values) {
            AppendValueLine(out, v);
            out.Append('\n');
        }
        for (const std::string& l : key.rawLines) AppendKept(out, l);
        out.Append('\n');
    }
    for (const std::string& s : hive.damagedSections) {
        out.Append(s);
        out.Append("\n\n");
    }
    return out;
}

std::string Write(const Hive& hive) {
    return WritePieces(hive).Text();
}

// ---- values --------------------------------------------------------------------------------

size_t RegValue::Size() const {
    return quoted_ ? size_ - 2 - escapes_ + 1 : data_.size();
}

std::vector<uint8_t> RegValue::Data() const {
    if (!quoted_) return data_;
    std::vector<uint8_t> out(Size());
    CopyData(out.data());
    return out;
}

void RegValue::CopyData(uint8_t* out) const {
    if (!quoted_) {
        if (!data_.empty()) memcpy(out, data_.data(), data_.size());
        return;
    }
    ForEachRun(Quoted(), [&out](const char* run, size_t n) {
        memcpy(out, run, n);
        out += n;
        return true;
    });
}

bool RegValue::SameData(const std::vector<uint8_t>& bytes) const {
    if (!quoted_) return data_ == bytes;
    if (bytes.size() != Size()) return false;
    const uint8_t* at = bytes.data();
    bool same = true;
    ForEachRun(Quoted(), [&](const char* run, size_t n) {
        same = memcmp(at, run, n) == 0;
        at += n;
        return same;
    });
    return same;
}

void RegValue::SetData(std::vector<uint8_t> bytes) {
    data_ = std::move(bytes);
    quoted_.reset();
}

void RegValue::KeepQuoted(std::shared_ptr<const char> quoted, size_t size, size_t escapes) {
    data_.clear();
    quoted_ = std::move(quoted);
    size_ = size;
    escapes_ = escapes;
}

std::string_view RegValue::Quoted() const {
    return quoted_ ? std::string_view(quoted_.get(), size_) : std::string_view();
}

}  // namespace win::detail
