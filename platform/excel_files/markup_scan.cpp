// The budget scanner of XML parts. Part of the workbook file module.
#include "platform/excel_files/markup_scan.h"

#include <emmintrin.h>

#include <array>
#include <cstring>

#include "platform/excel_files/package_parts.h"
#include "platform/workbook_formats/reading_budget.h"

namespace excel {

namespace {

// The bytes at which the scanner's state may change outside comments and declarations: a tag's
// brackets, an attribute's '=' and quotes, and the 'x' that may begin "xmlns".
constexpr std::array<bool, 256> Events() {
    std::array<bool, 256> events{};
    for (char ch : {'<', '>', '"', '\'', '=', 'x'}) events[static_cast<unsigned char>(ch)] = true;
    return events;
}
constexpr std::array<bool, 256> kEvents = Events();

inline bool IsBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

inline bool IsName(char ch) {
    return !IsBlank(ch) && ch != '"' && ch != '\'' && ch != '=' && ch != '/' && ch != '>';
}

// Which of the sixteen bytes at p are events, a bit each.
inline unsigned EventsAt(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('x')));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// The same of the fewer than sixteen bytes from p to end.
inline unsigned EventsBefore(const char* p, const char* end) {
    unsigned hits = 0;
    for (unsigned i = 0; p + i < end; ++i)
        if (kEvents[static_cast<unsigned char>(p[i])]) hits |= 1u << i;
    return hits;
}

}  // namespace

void Markup::Scan(std::string_view bytes, const std::string& part) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    first_ = p;
    while (p < end) {
        switch (state_) {
            case State::kText:
            case State::kStart:
            case State::kValue:
            case State::kEnd:
                p = Tags(p, end, part);
                break;
            case State::kOpen:
                if (Open(*p, part)) ++p;
                break;
            case State::kBang:
                Bang(*p++, part);
                break;
            case State::kComment:
                p = Through(p, end, "--", true, part);
                break;
            case State::kInstruction:
                p = Through(p, end, "?", true, part);
                break;
            case State::kData:
                p = Through(p, end, "]]", false, part);
                break;
        }
    }
    if (!bytes.empty()) before_ = bytes.back();
}

bool Markup::Open(char next, const std::string& part) {
    if (next == '!') {
        state_ = State::kBang;
        word_.clear();
    } else if (next == '?') {
        state_ = State::kInstruction;
        Note(2, part);
        last_ = trail_ = '\0';
    } else if (next == '/') {
        state_ = State::kEnd;
    } else {
        state_ = State::kStart;
        attributes_ = declared_ = 0;
        match_ = kNoDeclaration;
        return false;  // the byte is the element's name's
    }
    return true;
}

const char* Markup::Tags(const char* p, const char* end, const std::string& part) {
    if (matching_) p = Match(p, end);  // a name that may be "xmlns..." goes on from the last block
    // The state in locals while the loop runs, back in the members as it leaves.
    State state = state_;
    char quote = quote_;
    auto leave = [&](const char* at) {
        state_ = state;
        quote_ = quote;
        return at;
    };
    for (const char* chunk = p; chunk < end; chunk += 16) {
        unsigned hits = end - chunk >= 16 ? EventsAt(chunk) : EventsBefore(chunk, end);
        for (; hits; hits &= hits - 1) {
            const char* at = chunk + __builtin_ctz(hits);
            const char ch = *at;
            if (state == State::kValue) {
                if (ch == quote) state = State::kStart;
            } else if (state == State::kText) {
                if (ch != '<') continue;
                if (at + 1 == end) {
                    state = State::kOpen;
                    return leave(end);
                }
                // A comment, an instruction or a declaration is read a byte at a time.
                state_ = state;
                if (Open(at[1], part) && state_ != State::kEnd) {
                    quote_ = quote;
                    return at + 2;
                }
                state = state_;
            } else if (state == State::kStart) {
                if (ch == '"' || ch == '\'') {
                    quote = ch;
                    state = State::kValue;
                } else if (ch == '=') {
                    Equals(part);
                } else if (ch == '>') {
                    state = State::kText;
                    // An empty element's declarations end with it.
                    if ((at > first_ ? at[-1] : before_) != '/') {
                        ++depth_;
                        if (declared_) {
                            scopes_.emplace_back(depth_, declared_);
                            inScope_ += declared_;
                        }
                    }
                } else if (ch == 'x' && IsBlank(at > first_ ? at[-1] : before_)) {
                    // An attribute's name that may be "xmlns...": its bytes are matched; no other
                    // event stands among them.
                    match_ = 0;
                    Match(at, end);
                }
            } else if (state == State::kEnd && ch == '>') {
                state = State::kText;
                if (!scopes_.empty() && scopes_.back().first == depth_) {
                    inScope_ -= scopes_.back().second;
                    scopes_.pop_back();
                }
                if (depth_) --depth_;
            }
        }
    }
    return leave(end);
}

const char* Markup::Match(const char* p, const char* end) {
    for (; match_ < 6 && p < end && IsName(*p); ++p)
        match_ = *p == "xmlns:"[match_] ? match_ + 1 : kNoDeclaration;
    matching_ = p == end && match_ < 6;                  // the name may go on in the next block
    if (p < end && match_ < 5) match_ = kNoDeclaration;  // a name shorter than "xmlns"
    return p;
}

void Markup::Bang(char ch, const std::string& part) {
    word_ += ch;
    auto begins = [&](std::string_view whole) { return whole.substr(0, word_.size()) == word_; };
    if (word_ == "--") {
        state_ = State::kComment;
        Note(4, part);
        last_ = trail_ = '\0';
    } else if (word_ == "[CDATA[") {
        state_ = State::kData;
        last_ = trail_ = '\0';
    } else if (word_ == "DOCTYPE" || word_ == "ENTITY") {
        throw DamagedPackage("its part " + part +
                             " declares a document type, which no workbook's part does");
    } else if (!begins("--") && !begins("[CDATA[") && !begins("DOCTYPE") && !begins("ENTITY")) {
        state_ = State::kText;  // no markup: the parser says what is wrong
    }
}

const char* Markup::Through(const char* p, const char* end, std::string_view closing, bool counted,
                            const std::string& part) {
    for (;;) {
        const void* found = std::memchr(p, '>', static_cast<size_t>(end - p));
        const char* close = found ? static_cast<const char*>(found) : end;
        const char* stop = close == end ? end : close + 1;
        if (counted) Note(static_cast<uint64_t>(stop - p), part);
        // The two bytes before the '>' (or before `end`), from the block or carried over.
        const char one = close - 1 >= p ? close[-1] : last_;
        const char two = close - 2 >= p ? close[-2] : close - 1 >= p ? last_ : trail_;
        if (close == end) {
            last_ = one;
            trail_ = two;
            return end;
        }
        if (one == closing.back() && (closing.size() == 1 || two == closing.front())) {
            state_ = State::kText;
            return stop;
        }
        trail_ = one;
        last_ = '>';
        p = stop;
    }
}

void Markup::Equals(const std::string& part) {
    if (++attributes_ > budget::kAttributes)
        throw DamagedPackage("its part " + part + " has an element of more than " +
                             std::to_string(budget::kAttributes) +
                             " attributes, which no workbook's part has");
    if (match_ == 5 || match_ == 6) {  // "xmlns" or "xmlns:..."
        ++declared_;
        if (inScope_ + declared_ > budget::kNamespacesInScope)
            throw DamagedPackage("its part " + part + " declares more than " +
                                 std::to_string(budget::kNamespacesInScope) +
                                 " namespaces in force at once, which no workbook's part does");
    }
    match_ = kNoDeclaration;
}

void Markup::Note(uint64_t bytes, const std::string& part) {
    comments_ += bytes;
    if (comments_ > budget::kCommentBytes)
        throw DamagedPackage("its part " + part + " holds more than " +
                             std::to_string(budget::kCommentBytes >> 20) +
                             " MB of comments and processing instructions, which no "
                             "workbook's part does");
}

}  // namespace excel
