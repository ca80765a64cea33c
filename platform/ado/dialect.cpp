// The Jet dialect: connection strings' key=value pairs, and Jet SQL turned into SQLite's.
#include <cctype>
#include <string>

#include "platform/ado/internal.h"
#include "runtime/strings.h"

namespace ado {
namespace {

// Compares without regard to case, and is false when s is shorter than the prefix.
bool IStartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && runtime::IEquals(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// Strips whitespace from both ends. Text that is all blanks gives an empty string.
std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Reads ';'-separated key=value pairs starting at pos and stops at the end character or the end of
// the text, with pos left on that character. The key is trimmed, leading spaces of the value are
// skipped, and trailing spaces are kept.
std::vector<std::pair<std::string, std::string>> ReadPairs(std::string_view s, size_t& pos,
                                                           char end) {
    std::vector<std::pair<std::string, std::string>> out;
    auto blanks = [&] {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    };
    while (pos < s.size() && s[pos] != end) {
        size_t eq = pos;
        while (eq < s.size() && s[eq] != '=' && s[eq] != ';' && s[eq] != end) ++eq;
        // A segment with no "=" is skipped. For example, "a;b=1" yields only the pair (b, 1).
        if (eq >= s.size() || s[eq] != '=') {
            pos = eq < s.size() && s[eq] == ';' ? eq + 1 : eq;
            continue;
        }
        std::string key = TrimBlanks(s.substr(pos, eq - pos));
        pos = eq + 1;
        blanks();
        std::string value;
        // A quoted value takes a doubled quote as one quote, so 'it''s' reads as it's. Any text
        // after the closing quote, up to ";", is appended to the value.
        if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
            char quote = s[pos++];
            while (pos < s.size()) {
                if (s[pos] == quote) {
                    if (pos + 1 < s.size() && s[pos + 1] == quote) {
                        value += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += s[pos++];
            }
            blanks();
        }
        // Unquoted, a "]" ends the reference only before "." (or at the end).
        auto ends = [&] {
            // For example, "Database=x]y].T" read with end "]" gives the value "x]y" and stops on
            // the "]" before ".".
            return s[pos] == end && (end != ']' || pos + 1 >= s.size() || s[pos + 1] == '.');
        };
        while (pos < s.size() && s[pos] != ';' && !ends()) value += s[pos++];
        out.emplace_back(std::move(key), std::move(value));
        if (pos < s.size() && s[pos] == ';') ++pos;
    }
    return out;
}

// Jet SQL to SQLite: the external-database reference becomes an attached schema and a leading
// "TOP n" becomes "LIMIT n". Quoted texts and bracketed names pass unchanged.
Translated Connection::Impl::Translate(const std::string& jet) {
    Translated out;
    const std::string& s = jet;
    std::string limit;
    size_t i = 0;
    // Leading SELECT [DISTINCT|ALL] TOP n
    {
        // For example, "SELECT DISTINCT TOP 5 * FROM T" keeps the text before TOP, drops "TOP 5",
        // and appends " LIMIT 5" at the end.
        size_t p = 0;
        auto skipWs = [&] {
            while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        };
        auto word = [&](std::string_view w) {
            if (IStartsWith(std::string_view(s).substr(p), w) &&
                (p + w.size() == s.size() ||
                 std::isspace(static_cast<unsigned char>(s[p + w.size()])))) {
                p += w.size();
                return true;
            }
            return false;
        };
        skipWs();
        if (word("SELECT")) {
            skipWs();
            if (word("DISTINCT") || word("ALL")) skipWs();
            size_t topAt = p;
            if (word("TOP")) {
                skipWs();
                size_t d = p;
                while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
                // The digits must be followed by the end of the text, whitespace, "*" or "[". "TOP
                // 5x" is left unchanged, and so is "TOP(5)", because "TOP" must be followed by
                // whitespace.
                if (p > d && (p == s.size() || std::isspace(static_cast<unsigned char>(s[p])) ||
                              s[p] == '*' || s[p] == '[')) {
                    limit = s.substr(d, p - d);
                    out.sql = s.substr(0, topAt);
                    i = p;
                }
            }
        }
        // Without a limit, copying starts again from the beginning of the text.
        if (limit.empty()) i = 0;
    }
    while (i < s.size()) {
        char c = s[i];
        // Quoted text is copied as it stands, doubled quotes included. An unclosed quote copies
        // through to the end of the text.
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.sql.append(s, i, std::min(j + 1, s.size()) - i);
            i = j + 1;
            continue;
        }
        if (c == '[') {
            std::string_view rest = std::string_view(s).substr(i + 1);
            if (IStartsWith(rest, "MS Access;")) {
                // [MS Access;Database=PATH;pwd=PW]: the path may be quoted.
                size_t pos = i + 1 + 10;
                bool hasPath = false;
                ExternalRef ref;
                for (auto& [key, value] : ReadPairs(s, pos, ']')) {
                    if (runtime::IEquals(key, "Database")) {
                        ref.path = value;
                        hasPath = true;
                    } else if (runtime::IEquals(key, "pwd")) {
                        ref.password = value;
                    }
                }
                // A reference with no closing "]" ends the translation at this point.
                if (pos >= s.size()) break;
                if (!hasPath) Fail(jetErrSyntax, "Syntax error in query expression.", kSrcEngine);
                // The reference is replaced by the alias, so [MS Access;Database=P].T becomes
                // ALIAS.T.
                out.sql += AliasFor(ref.path);
                out.refs.push_back(std::move(ref));
                i = pos + 1;
                continue;
            }
            // Any other bracketed name is copied through its "]". An unclosed bracket copies the
            // rest of the text.
            size_t j = s.find(']', i);
            if (j == std::string::npos) j = s.size() - 1;
            out.sql.append(s, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        out.sql += c;
        ++i;
    }
    // Trailing blanks and semicolons are trimmed, so the LIMIT lands inside the statement: "SELECT
    // TOP 3 * FROM T;" becomes "SELECT  * FROM T LIMIT 3".
    if (!limit.empty()) {
        while (!out.sql.empty() &&
               (std::isspace(static_cast<unsigned char>(out.sql.back())) || out.sql.back() == ';'))
            out.sql.pop_back();
        out.sql += " LIMIT " + limit;
    }
    return out;
}

}  // namespace ado
