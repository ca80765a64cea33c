// The budget scanner of XML parts. Part of the workbook file module.
#include "platform/excel_files/markup_scan.h"

#include <array>
#include <cstring>

#include "platform/excel_files/package_parts.h"
#include "platform/workbook_formats/reading_budget.h"

namespace excel {

namespace {

// What a byte of a start tag is to the scanner.
enum Kind : uint8_t { kName, kBlank, kQuote, kEquals, kSlash, kClose };

constexpr std::array<uint8_t, 256> Kinds() {
    std::array<uint8_t, 256> kinds{};  // kName
    for (char ch : {' ', '\t', '\n', '\r'}) kinds[static_cast<unsigned char>(ch)] = kBlank;
    kinds['"'] = kinds['\''] = kQuote;
    kinds['='] = kEquals;
    kinds['/'] = kSlash;
    kinds['>'] = kClose;
    return kinds;
}
constexpr std::array<uint8_t, 256> kKinds = Kinds();

inline bool IsName(char ch) {
    return kKinds[static_cast<unsigned char>(ch)] == kName;
}

// The first `ch` from p, or end. Most runs in a part are a few bytes long: those are looked at
// before memchr's set-up is paid.
inline const char* Find(const char* p, const char* end, char ch) {
    for (const char* stop = end - p > 8 ? p + 8 : end; p < stop; ++p)
        if (*p == ch) return p;
    const void* at = p < end ? std::memchr(p, ch, static_cast<size_t>(end - p)) : nullptr;
    return at ? static_cast<const char*>(at) : end;
}

}  // namespace

void Markup::Scan(std::string_view bytes, const std::string& part) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        switch (state_) {
            case State::kText:
                p = Find(p, end, '<');
                if (p == end) return;
                ++p;
                state_ = State::kOpen;
                // A whole tag in the block is read at once; any other goes a state at a time.
                if (const char* past = WholeTag(p, end)) {
                    p = past;
                    state_ = State::kText;
                }
                break;
            case State::kOpen:
                word_.clear();
                if (*p == '!') {
                    state_ = State::kBang;
                } else if (*p == '?') {
                    state_ = State::kInstruction;
                    Note(2, part);
                    last_ = trail_ = '\0';
                } else if (*p == '/') {
                    state_ = State::kEnd;
                } else {
                    state_ = State::kStart;
                    attributes_ = declared_ = 0;
                    inName_ = true;  // the element's own name
                    fresh_ = slash_ = false;
                    match_ = kNoDeclaration;
                    break;  // the byte is the name's
                }
                ++p;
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
            case State::kStart:
                p = StartTag(p, end, part);
                break;
            case State::kValue:
                p = Find(p, end, quote_);
                if (p == end) return;
                ++p;
                state_ = State::kStart;
                fresh_ = true;
                slash_ = false;
                break;
            case State::kEnd:
                p = Find(p, end, '>');
                if (p == end) return;
                ++p;
                state_ = State::kText;
                if (!scopes_.empty()) {
                    inScope_ -= scopes_.back();
                    scopes_.pop_back();
                }
                break;
        }
    }
}

const char* Markup::WholeTag(const char* p, const char* end) {
    if (p == end) return nullptr;
    if (*p == '/') {  // an end tag
        const char* close = Find(p, end, '>');
        if (close == end) return nullptr;
        if (!scopes_.empty()) {
            inScope_ -= scopes_.back();
            scopes_.pop_back();
        }
        return close + 1;
    }
    if (kKinds[static_cast<unsigned char>(*p)] != kName || *p == '!' || *p == '?') return nullptr;
    size_t attributes = 0, declared = 0;
    for (const char* r = p;;) {
        while (r < end && kKinds[static_cast<unsigned char>(*r)] == kBlank) ++r;
        const char* name = r;
        while (r < end && IsName(*r)) ++r;
        const char* nameEnd = r;
        while (r < end && kKinds[static_cast<unsigned char>(*r)] == kBlank) ++r;
        if (r == end) return nullptr;
        switch (kKinds[static_cast<unsigned char>(*r)]) {
            case kName:
                continue;
            case kSlash:
                ++r;
                continue;
            case kQuote:
                return nullptr;  // no value of an attribute: the parser says what is wrong
            case kClose:
                attributes_ = attributes;
                if (r[-1] != '/') {  // an empty element's declarations end with it
                    scopes_.push_back(declared);
                    inScope_ += declared;
                }
                return r + 1;
        }
        // An attribute: past the budget, or a tag that is no plain one, it is read again a state
        // at a time, which says why it is refused.
        if (++attributes > budget::kAttributes) return nullptr;
        if (name > p && nameEnd - name >= 5 && std::memcmp(name, "xmlns", 5) == 0 &&
            (nameEnd - name == 5 || name[5] == ':') &&
            inScope_ + ++declared > budget::kNamespacesInScope)
            return nullptr;
        ++r;
        while (r < end && kKinds[static_cast<unsigned char>(*r)] == kBlank) ++r;
        if (r == end || kKinds[static_cast<unsigned char>(*r)] != kQuote) return nullptr;
        const char* close = Find(r + 1, end, *r);
        if (close == end) return nullptr;
        r = close + 1;
    }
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
        const char* close = Find(p, end, '>');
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

const char* Markup::StartTag(const char* p, const char* end, const std::string& part) {
    while (p < end) {
        switch (kKinds[static_cast<unsigned char>(*p)]) {
            case kName:
                if (!inName_) {
                    if (fresh_) {
                        match_ = 0;
                        fresh_ = false;
                    }
                    // Only a name that begins "xmlns" needs its bytes looked at one by one.
                    for (; match_ < 6 && p < end && IsName(*p); ++p)
                        match_ = *p == "xmlns:"[match_] ? match_ + 1 : kNoDeclaration;
                }
                while (p < end && IsName(*p)) ++p;
                slash_ = false;
                break;
            case kBlank:
                inName_ = false;
                fresh_ = true;  // the name ends; "name = value" may still follow
                slash_ = false;
                ++p;
                break;
            case kQuote:
                quote_ = *p;
                state_ = State::kValue;
                return p + 1;
            case kEquals:
                Equals(part);
                ++p;
                break;
            case kSlash:
                inName_ = false;
                slash_ = true;
                ++p;
                break;
            case kClose:
                state_ = State::kText;
                if (!slash_) {  // an empty element's declarations end with it
                    scopes_.push_back(declared_);
                    inScope_ += declared_;
                }
                return p + 1;
        }
    }
    return p;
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
    inName_ = false;
    fresh_ = true;
    slash_ = false;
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
