// The budget scanner of XML parts. Part of the workbook file module.
#include "platform/excel_files/markup_scan.h"

#include <emmintrin.h>

#include <array>
#include <cstring>

#include "platform/excel_files/package_reader.h"
#include "platform/workbook_formats/reading_budget.h"

namespace excel {

namespace {

// The bytes at which the scanner's state may change outside comments and declarations: a tag's
// brackets, the quotes of an attribute's value (each value an attribute), and the 'x' that may
// begin "xmlns".
constexpr std::array<bool, 256> Events() {
    std::array<bool, 256> events{};
    for (char ch : {'<', '>', '"', '\'', 'x'}) events[static_cast<unsigned char>(ch)] = true;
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
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('x')));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Which of the 64 bytes from p (or of the fewer from p to end) are events, a bit each; out of
// line, as its constants would crowd the scanner's loop.
[[gnu::noinline]] uint64_t EventsIn(const char* p, const char* end) {
    if (end - p >= 64)
        return uint64_t(EventsAt(p)) | uint64_t(EventsAt(p + 16)) << 16 |
               uint64_t(EventsAt(p + 32)) << 32 | uint64_t(EventsAt(p + 48)) << 48;
    uint64_t hits = 0;
    for (unsigned i = 0; p + i < end; ++i)
        if (kEvents[static_cast<unsigned char>(p[i])]) hits |= uint64_t(1) << i;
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
    // A state machine whose state is where it stands in the code, its counts in locals while it
    // runs: each state's label takes the next event, and the members hold the state as it leaves.
    const char* window = p;  // where the next 64 bytes' events are to be found
    const char* base = p;    // the first byte of the window whose events are in `hits`
    uint64_t hits = 0;
    const char* at = nullptr;
    // The next event into `at`, false past the block's end.
    auto next = [&] {
        if (!hits) [[unlikely]] {
            do {
                if (window >= end) return false;
                base = window;
                hits = EventsIn(window, end);
                window = end - window > 64 ? window + 64 : end;
            } while (!hits);
        }
        at = base + __builtin_ctzll(hits);
        hits &= hits - 1;
        return true;
    };
    char quote = quote_;
    size_t attributes = attributes_, depth = depth_;
    auto leave = [&](State state) {
        state_ = state;
        quote_ = quote;
        attributes_ = attributes;
        depth_ = depth;
    };
    auto before = [&](const char* byte) { return byte > first_ ? byte[-1] : before_; };
    switch (state_) {
        case State::kStart:
            goto start;
        case State::kValue:
            goto value;
        case State::kEnd:
            goto endTag;
        default:
            break;
    }
text:
    do {
        if (!next()) return leave(State::kText), end;
    } while (*at != '<');
    if (at + 1 == end) return leave(State::kOpen), end;
    if (at[1] == '/') goto endTag;
    if (at[1] == '!' || at[1] == '?') {
        // A comment, an instruction or a declaration is read a byte at a time.
        leave(State::kText);
        Open(at[1], part);
        return at + 2;
    }
    attributes = 0;
    declared_ = 0;
    match_ = kNoDeclaration;
start:
    if (!next()) return leave(State::kStart), end;
    if (*at == '"' || *at == '\'') {
        quote = *at;
        if (++attributes > budget::kAttributes) TooManyAttributes(part);
        if (match_ != kNoDeclaration) Declaration(part);
        goto value;
    }
    if (*at == '>') {
        // An empty element's declarations end with it.
        if (before(at) != '/') {
            ++depth;
            if (declared_) {
                scopes_.emplace_back(depth, declared_);
                inScope_ += declared_;
                innermost_ = depth;
            }
        }
        goto text;
    }
    if (*at == 'x' && IsBlank(before(at))) {
        // An attribute's name that may be "xmlns...": its bytes are matched; no other event
        // stands among them.
        match_ = 0;
        Match(at, end);
    }
    goto start;
value:
    do {
        if (!next()) return leave(State::kValue), end;
    } while (*at != quote);
    goto start;
endTag:
    // The element closes at its end tag's "</"; the tag's '>' passes as text does.
    if (depth == innermost_) {
        inScope_ -= scopes_.back().second;
        scopes_.pop_back();
        innermost_ = scopes_.empty() ? kNoScope : scopes_.back().first;
    }
    if (depth) --depth;
    goto text;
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

void Markup::TooManyAttributes(const std::string& part) {
    if (!budgets_) return;
    throw DamagedPackage("its part " + part + " has an element of more than " +
                         std::to_string(budget::kAttributes) +
                         " attributes, which no workbook's part has");
}

void Markup::Declaration(const std::string& part) {
    if (match_ == 5 || match_ == 6) {  // "xmlns" or "xmlns:..."
        ++declared_;
        if (budgets_ && inScope_ + declared_ > budget::kNamespacesInScope)
            throw DamagedPackage("its part " + part + " declares more than " +
                                 std::to_string(budget::kNamespacesInScope) +
                                 " namespaces in force at once, which no workbook's part does");
    }
    match_ = kNoDeclaration;
}

void Markup::Note(uint64_t bytes, const std::string& part) {
    comments_ += bytes;
    if (budgets_ && comments_ > budget::kCommentBytes)
        throw DamagedPackage("its part " + part + " holds more than " +
                             std::to_string(budget::kCommentBytes >> 20) +
                             " MB of comments and processing instructions, which no "
                             "workbook's part does");
}

}  // namespace excel
