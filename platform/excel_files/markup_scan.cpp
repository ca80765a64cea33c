// The budget scanner of XML parts. Part of the workbook file module.
#include "platform/excel_files/markup_scan.h"

#include "platform/excel_files/package_parts.h"
#include "platform/workbook_formats/reading_budget.h"

namespace excel {

void Markup::Scan(std::string_view bytes, const std::string& part) {
    for (char ch : bytes)
        if (ch != '\0') Step(ch, part);
}

void Markup::Step(char ch, const std::string& part) {
    switch (state_) {
        case State::kText:
            if (ch == '<') state_ = State::kOpen;
            break;
        case State::kOpen:
            word_.clear();
            if (ch == '!') {
                state_ = State::kBang;
            } else if (ch == '?') {
                state_ = State::kInstruction;
                Note(2, part);
            } else if (ch == '/') {
                state_ = State::kEnd;
            } else {
                state_ = State::kStart;
                attributes_ = declared_ = 0;
                inName_ = true;
                gap_ = false;  // the element's own name
            }
            last_ = ch;
            break;
        case State::kBang:
            word_ += ch;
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
            } else if (!Begins("--") && !Begins("[CDATA[") && !Begins("DOCTYPE") &&
                       !Begins("ENTITY")) {
                state_ = State::kText;  // no markup: the parser says what is wrong
            }
            break;
        case State::kComment:
            Note(1, part);
            if (ch == '>' && last_ == '-' && trail_ == '-') state_ = State::kText;
            trail_ = last_;
            last_ = ch;
            break;
        case State::kInstruction:
            Note(1, part);
            if (ch == '>' && last_ == '?') state_ = State::kText;
            last_ = ch;
            break;
        case State::kData:
            if (ch == '>' && last_ == ']' && trail_ == ']') state_ = State::kText;
            trail_ = last_;
            last_ = ch;
            break;
        case State::kStart:
            StartTag(ch, part);
            break;
        case State::kValue:
            if (ch == quote_) state_ = State::kStart;
            break;
        case State::kEnd:
            if (ch == '>') {
                state_ = State::kText;
                if (!scopes_.empty()) {
                    inScope_ -= scopes_.back();
                    scopes_.pop_back();
                }
            }
            break;
    }
}

void Markup::StartTag(char ch, const std::string& part) {
    const bool blank = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
    if (ch == '"' || ch == '\'') {
        quote_ = ch;
        state_ = State::kValue;
    } else if (ch == '=') {
        if (++attributes_ > budget::kAttributes)
            throw DamagedPackage("its part " + part + " has an element of more than " +
                                 std::to_string(budget::kAttributes) +
                                 " attributes, which no workbook's part has");
        if (word_ == "xmlns" || word_.rfind("xmlns:", 0) == 0) {
            ++declared_;
            if (inScope_ + declared_ > budget::kNamespacesInScope)
                throw DamagedPackage("its part " + part + " declares more than " +
                                     std::to_string(budget::kNamespacesInScope) +
                                     " namespaces in force at once, which no workbook's "
                                     "part does");
        }
        word_.clear();
        gap_ = false;
    } else if (ch == '>') {
        state_ = State::kText;
        if (last_ != '/') {  // an empty element's declarations end with it
            scopes_.push_back(declared_);
            inScope_ += declared_;
        }
    } else if (blank) {
        inName_ = false;
        gap_ = true;  // the name ends; "name = value" may still follow
    } else if (!inName_) {
        if (gap_) word_.clear();
        gap_ = false;
        if (word_.size() < 8) word_ += ch;
    }
    last_ = ch;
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
