// The hand-written scanners of the workbook file module, each on a table of hard shapes: the
// budget scanner (Markup) behind a part's input to the parser (PartInput), on what it counts and
// refuses in every encoding a part may come in, whole and a byte at a time; the splicer's
// NextTag, on the tags it finds, their kinds, names, attributes and places; and the reader of a
// zip archive's list of entries (ZipArchive::RawNames), on names libzip does not give as they are.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/excel_files/markup_scan.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_input.h"
#include "platform/excel_files/xml_splice.h"
#include "platform/excel_files/zip_archive.h"

namespace {

// The text as UTF-16LE, its characters in the first plane.
std::string Utf16Le(const std::u16string& text) {
    std::string out;
    for (char16_t ch : text) {
        out += static_cast<char>(ch & 0xFF);
        out += static_cast<char>(ch >> 8);
    }
    return out;
}

// The text as UTF-16BE, its characters in the first plane.
std::string Utf16Be(const std::u16string& text) {
    std::string out;
    for (char16_t ch : text) {
        out += static_cast<char>(ch >> 8);
        out += static_cast<char>(ch & 0xFF);
    }
    return out;
}

template <typename Text>
Text Repeated(const Text& piece, size_t times) {
    Text out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}
std::string Repeat(const std::string& piece, size_t times) {
    return Repeated(piece, times);
}
std::u16string Repeat(const std::u16string& piece, size_t times) {
    return Repeated(piece, times);
}

// A start tag of `n` attributes.
std::string Attributes(size_t n) {
    std::string out = "<a";
    for (size_t i = 0; i < n; ++i) out += " b" + std::to_string(i) + "=\"1\"";
    return out + ">";
}

// Elements nested `depth` deep, each declaring `each` namespaces.
std::string Declarations(size_t depth, size_t each) {
    std::string out;
    for (size_t d = 0; d < depth; ++d) {
        out += "<e";
        for (size_t i = 0; i < each; ++i)
            out += " xmlns:n" + std::to_string(d) + "_" + std::to_string(i) + "=\"u\"";
        out += ">";
    }
    return out;
}

// ---- Markup -------------------------------------------------------------------------------

struct Scanned {
    std::string refused;  // the refusal's message, "" when none
    uint64_t comments = 0;
    size_t attributes = 0, inScope = 0;  // when not refused
    bool operator==(const Scanned&) const = default;
};

void PrintTo(const Scanned& s, std::ostream* out) {
    if (!s.refused.empty())
        *out << "refused: " << s.refused;
    else
        *out << "comments " << s.comments << ", attributes " << s.attributes << ", in scope "
             << s.inScope;
}

// The encoding of a row's bytes, for the padding that follows them.
enum class Encoding { kUtf8, kUtf16Le, kUtf16Be };

struct MarkupRow {
    const char* name;
    std::string bytes;
    Scanned expected;
    Encoding encoding = Encoding::kUtf8;
    const char* decoded = nullptr;  // the text as UTF-8, where the row checks it
};

void PrintTo(const MarkupRow& row, std::ostream* out) {
    *out << row.name;
}

const std::string kPart = "xl/worksheets/sheet1.xml";
const std::string kDoctype =
    "its part " + kPart + " declares a document type, which no workbook's part does";
const std::string kTooManyAttributes =
    "its part " + kPart +
    " has an element of more than 256 attributes, which no workbook's part has";
const std::string kTooManyNamespaces = "its part " + kPart +
                                       " declares more than 256 namespaces in force at once, "
                                       "which no workbook's part does";
const std::string kTooManyComments = "its part " + kPart +
                                     " holds more than 1 MB of comments and processing "
                                     "instructions, which no workbook's part does";

const std::string kCutUtf16 =
    "its part " + kPart + " is damaged (it holds a UTF-16 character cut in two)";

std::string WrittenIn(const std::string& encoding) {
    return "its part " + kPart + " is written in " + encoding +
           ", which no workbook's part is (a package's parts are UTF-8 or UTF-16)";
}

std::string NoUtf8(const std::string& bytes, size_t at) {
    return "its part " + kPart + " holds bytes that are no UTF-8 (" + bytes + " at byte " +
           std::to_string(at) +
           "), which no workbook's part does (a package's parts are UTF-8 or "
           "UTF-16)";
}

Scanned Counts(uint64_t comments, size_t attributes, size_t inScope) {
    return {"", comments, attributes, inScope};
}

Scanned Refused(const std::string& why) {
    return {why, 0, 0, 0};
}

std::vector<MarkupRow> MarkupRows() {
    const std::string comment = "<!-- a > b <c d=\"1\" e=\"2\"> -->";
    const std::string bigComment = "<!--" + std::string((1 << 20) - 7, 'x') + "-->";
    return {
        {"Plain", "<a b=\"1\" c=\"2\">", Counts(0, 2, 0)},
        {"QuotedMarkupIsNoMarkup", "<a b=\"x=y>z/\" c='1=\"2\"' d = '>'>", Counts(0, 3, 0)},
        {"OtherQuoteInAValue", "<a b='\"=\"\"'><c/>", Counts(0, 0, 0)},
        {"CommentHoldingMarkup", "<r>" + comment, Counts(comment.size(), 0, 0)},
        {"InstructionsCountWhole", "<?xml version=\"1.0\"?><?pi a > b ?><r/>",
         Counts(21 + 13, 0, 0)},
        {"CdataHoldingMarkup", "<r><![CDATA[<a b=\"1\" c=\"2\"> ]] > <!DOCTYPE x> ]]>",
         Counts(0, 0, 0)},
        {"PrefixedDeclarations", "<x:a xmlns:x=\"u\" xmlns=\"v\" y:b='1'>", Counts(0, 3, 2)},
        {"SpacedDeclaration", "<a xmlns = \"u\"\n\txmlns:p\n=\n'v'>", Counts(0, 2, 2)},
        {"NoDeclaration", "<a xmlnsx=\"u\" x:xmlns=\"v\">", Counts(0, 2, 0)},
        {"EmptyElementsDeclarationsEndWithIt", "<a xmlns:p=\"u\"><b xmlns:q=\"v\" />",
         Counts(0, 1, 1)},
        {"EndTagsEndDeclarations", "<a xmlns:p=\"u\"><b xmlns:q=\"v\"></b ><c>", Counts(0, 0, 1)},
        {"Doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"x\">]><r/>",
         Refused(kDoctype)},
        {"Entity", "<!ENTITY e \"x\">", Refused(kDoctype)},
        {"DoctypeAfterComment", "<!-- x --><!DOCTYPE r><r/>", Refused(kDoctype)},
        {"DoctypeInCommentOrValue", "<!-- <!DOCTYPE r> --><a b=\"<!DOCTYPE r>\">",
         Counts(21, 1, 0)},
        {"NotADeclaration", "<!doctype r><!-x><a>", Counts(0, 0, 0)},
        {"AttributesAtTheBudget", Attributes(256), Counts(0, 256, 0)},
        {"AttributesPastTheBudget", Attributes(257), Refused(kTooManyAttributes)},
        {"NamespacesAtTheBudget", Declarations(2, 128), Counts(0, 128, 256)},
        {"NamespacesPastTheBudget", Declarations(2, 128) + "<f xmlns='u'>",
         Refused(kTooManyNamespaces)},
        {"NamespacesOfClosedElementsAreOutOfForce",
         Repeat(Declarations(1, 200) + "</e>", 3) + "<f>", Counts(0, 0, 0)},
        {"CommentsAtTheBudget", "<r>" + bigComment, Counts(1 << 20, 0, 0)},
        {"CommentsPastTheBudget", "<r>" + bigComment + "<?a?>", Refused(kTooManyComments)},
        {"Utf16", Utf16Le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a x:b=\"1\" xmlns:x='u'>"),
         Counts(39, 2, 1), Encoding::kUtf16Le},
        {"Utf16TextWhoseByteIsAnOpeningBracket", Utf16Le(u"<r>\u4E3C" + std::u16string(300, u'=')),
         Counts(0, 0, 0), Encoding::kUtf16Le},
        {"Utf16TextWhoseBytesAreABracketAndEquals",
         Utf16Le(u"\uFEFF<r>" + Repeat(u"\u3C41\u3D3D", 300) + u"<a b='1'/>"), Counts(0, 1, 0),
         Encoding::kUtf16Le},
        {"Utf16ValueWhoseByteIsAQuote",
         Utf16Le(u"<a b=\"\u2200\" " + Repeat(u"c=\"1\" ", 300) + u">"),
         Refused(kTooManyAttributes), Encoding::kUtf16Le},
        {"Utf16BigEndianWithItsMark", Utf16Be(u"\uFEFF<a " + Repeat(u"c=\"\u2200\" ", 257) + u">"),
         Refused(kTooManyAttributes), Encoding::kUtf16Be},
        {"Utf16BigEndianDoctype", Utf16Be(u"<?xml version='1.0' encoding='utf-16'?><!DOCTYPE r>"),
         Refused(kDoctype), Encoding::kUtf16Be},
        {"Utf16OutsideTheFirstPlane", Utf16Le(u"<a b='\U0001F600'>\U0001F600"), Counts(0, 1, 0),
         Encoding::kUtf16Le, "<a b='\xF0\x9F\x98\x80'>\xF0\x9F\x98\x80"},
        {"Utf16CutInTwo", Utf16Le(u"<a>") + "\x3D\xD8" + Utf16Le(u"<b>"), Refused(kCutUtf16),
         Encoding::kUtf16Le},
        {"Utf16OddByteAtTheEnd", Utf16Le(u"<a>") + "<", Refused(kCutUtf16), Encoding::kUtf16Le},
        {"Utf7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-!DOCTYPE r+AD4-",
         Refused(WrittenIn("UTF-7"))},
        {"Utf7Mark", "+/v8-<?xml version=\"1.0\"?><r/>", Refused(WrittenIn("UTF-7"))},
        {"Utf32", std::string("\xFF\xFE\0\0<\0\0\0", 8), Refused(WrittenIn("UTF-32"))},
        {"Utf32WithoutItsMark", std::string("\0\0\0<\0\0\0?", 8), Refused(WrittenIn("UTF-32"))},
        {"Ebcdic", "\x4C\x6F\xA7\x94\x93\x40", Refused(WrittenIn("EBCDIC"))},
        {"Latin1Declared", "<?xml version='1.0' encoding='ISO-8859-1'?><r/>",
         Refused(WrittenIn("ISO-8859-1"))},
        {"Utf16DeclaredInUtf8", "<?xml version='1.0' encoding='UTF-16'?><r/>",
         Refused(WrittenIn("UTF-8 that calls itself UTF-16"))},
        {"Utf8Declared", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><r a='\xC3\xA9'/>",
         Counts(38, 1, 0)},
        {"Utf8OfEveryLength", "<r a='\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'>\xF4\x8F\xBF\xBF",
         Counts(0, 1, 0)},
        {"Utf8Overlong", "<r>" + std::string(70, 'x') + "\xC0\xA9</r>",
         Refused(NoUtf8("C0 A9", 73))},
        {"Utf8Surrogate", "<r>\xED\xA0\x80</r>", Refused(NoUtf8("ED A0 80", 3))},
        {"Utf8PastTheLastCharacter", "<r>\xF4\x90\x80\x80</r>", Refused(NoUtf8("F4 90 80 80", 3))},
        {"Utf8LoneByte",
         "<r>MONTR\xC9"
         "AL</r>",
         Refused(NoUtf8("C9", 8))},
        {"Utf8CutAtTheEnd", "<r>\xE2\x82", Refused(NoUtf8("E2 82", 3))},
        {"NamespaceOfEachClosedCell",
         "<r>" + Repeat("<c xmlns:x=\"u\"><v>1</v></c><c xmlns:y=\"v\"/>", 300) + "<c>",
         Counts(0, 0, 0)},
    };
}

// The bytes handed to the part's input in blocks of `block` bytes, or whole (0); the decoded
// text into `text` where given; without the budget, as a part copied is scanned, when not
// `budgets`.
Scanned Scan(const std::string& bytes, size_t block, std::string* text = nullptr,
             bool budgets = true) {
    excel::PartInput input(kPart, budgets);
    std::string kept;
    std::string& out = text ? *text : kept;
    try {
        if (block == 0) {
            input.Take(bytes, true, out);
        } else {
            for (size_t i = 0; i < bytes.size(); i += block)
                input.Take(std::string_view(bytes).substr(i, block), i + block >= bytes.size(),
                           out);
        }
    } catch (const excel::DamagedPackage& e) {
        return Refused(e.what());
    }
    const excel::Markup& markup = input.Scanner();
    return Counts(markup.CommentBytes(), markup.Attributes(), markup.NamespacesInScope());
}

// 64 blanks in the row's encoding: behind them the scanner's 64-byte path, which it takes only
// where 64 bytes are left, sees every byte of the row (the bytes of a short row alone go the
// byte-by-byte path).
std::string Padding(Encoding encoding) {
    const std::u16string blanks(64, u' ');
    return encoding == Encoding::kUtf8      ? std::string(64, ' ')
           : encoding == Encoding::kUtf16Le ? Utf16Le(blanks)
                                            : Utf16Be(blanks);
}

class MarkupTable : public ::testing::TestWithParam<MarkupRow> {};

// Each row whole (by the 64-byte path where it is long enough), followed by padding (by that path
// throughout), a byte at a time, and in blocks of two and three bytes (cut everywhere, the closing
// "-->" of a comment across two blocks in each way).
TEST_P(MarkupTable, CountsAndRefusesAsTheRowSays) {
    const MarkupRow& row = GetParam();
    std::string text, textBytewise;
    EXPECT_EQ(Scan(row.bytes, 0, &text), row.expected);
    EXPECT_EQ(Scan(row.bytes + Padding(row.encoding), 0), row.expected)
        << "followed by 64 bytes of padding";
    EXPECT_EQ(Scan(row.bytes, 1, &textBytewise), row.expected) << "a byte at a time";
    if (row.decoded) {
        EXPECT_EQ(text, row.decoded);
        EXPECT_EQ(textBytewise, row.decoded) << "decoded a byte at a time";
    }
    if (row.bytes.size() > (64 << 10)) return;  // the large rows' blocks take long for nothing
    for (size_t block : {2, 3})
        EXPECT_EQ(Scan(row.bytes, block), row.expected) << "in blocks of " << block << " bytes";
}

// A part copied, which no parser reads, is scanned without the budget: what the budget alone
// refuses passes, and every other refusal (a document type, an encoding) stands.
TEST_P(MarkupTable, ACopiedPartIsRefusedOnlyForWhatIsUnsafe) {
    const MarkupRow& row = GetParam();
    const std::string& refused = row.expected.refused;
    const bool budget = refused == kTooManyAttributes || refused == kTooManyNamespaces ||
                        refused == kTooManyComments;
    const std::string expected = budget ? "" : refused;
    EXPECT_EQ(Scan(row.bytes, 0, nullptr, false).refused, expected);
    EXPECT_EQ(Scan(row.bytes, 1, nullptr, false).refused, expected) << "a byte at a time";
}

INSTANTIATE_TEST_SUITE_P(Rows, MarkupTable, ::testing::ValuesIn(MarkupRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- NextTag ------------------------------------------------------------------------------

struct TagRow {
    const char* name;
    std::string text;
    // Each tag found: its kind (S start, E end, X empty), its name as written, its attributes'
    // text in brackets and its bytes, as "S x:a [ b='1'] 0-12".
    std::vector<std::string> tags;
};

void PrintTo(const TagRow& row, std::ostream* out) {
    *out << row.name;
}

std::string Shown(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::vector<std::string> Tags(std::string_view text) {
    using excel::splice::Tag;
    std::vector<std::string> out;
    size_t at = 0;
    Tag t;
    while (excel::splice::NextTag(text, at, t)) {
        const char kind = t.kind == Tag::kStart ? 'S' : t.kind == Tag::kEnd ? 'E' : 'X';
        out.push_back(std::string(1, kind) + " " + Shown(t.name) + " [" + Shown(t.attributes) +
                      "] " + std::to_string(t.begin) + "-" + std::to_string(t.end));
        if (at != t.end) out.push_back("moved to " + std::to_string(at));
    }
    return out;
}

std::vector<TagRow> TagRows() {
    return {
        {"Plain", "<a b=\"1\"><c/></a>", {"S a [ b=\"1\"] 0-9", "X c [] 9-13", "E a [] 13-17"}},
        {"Prefixes",
         "<x:a xmlns:x=\"u\"><x:b\n/></x:a >",
         {"S x:a [ xmlns:x=\"u\"] 0-17", "X x:b [\\x0A] 17-24", "E x:a [ ] 24-31"}},
        {"QuotedBracketsAndSlashes",
         "<a b='x>y/' c=\"/>\"/><d e=\"/\">",
         {"X a [ b='x>y/' c=\"/>\"] 0-20", "S d [ e=\"/\"] 20-29"}},
        {"MixedQuotes", "<a b='\"' c=\"'>\">", {"S a [ b='\"' c=\"'>\"] 0-16"}},
        {"Whitespace", "<a\n\tb=\"1\"\r\n/>", {"X a [\\x0A\\x09b=\"1\"\\x0D\\x0A] 0-13"}},
        {"CommentHoldingMarkup",
         "<a><!-- x > <b c=\"1\"/> --></a>",
         {"S a [] 0-3", "E a [] 26-30"}},
        {"CdataHoldingMarkup", "<a><![CDATA[<b> ]] > </a>]]></a>", {"S a [] 0-3", "E a [] 28-32"}},
        {"Instructions", "<?xml version=\"1.0\"?><?pi a > b?><a/>", {"X a [] 33-37"}},
        {"DoctypeWithQuotedBracket", "<!DOCTYPE r [<!ENTITY e \"x>y\">]><r/>", {"X r [] 32-36"}},
        {"TextBetweenTags", "x > y<a>1 > 0</a>", {"S a [] 5-8", "E a [] 13-17"}},
        {"TagThatDoesNotClose", "<a><b c=\"1>", {"S a [] 0-3"}},
        {"CommentThatDoesNotClose", "<a><!-- <b/> -", {"S a [] 0-3"}},
        {"BracketAtTheEnd", "<a/><", {"X a [] 0-4"}},
        {"DoctypeHoldingACommentWithABracket",
         "<!DOCTYPE r [<!-- > <b/> -->]><r/>",
         {"X r [] 30-34"}},
    };
}

class TagTable : public ::testing::TestWithParam<TagRow> {};

TEST_P(TagTable, FindsTheTagsTheRowSays) {
    const TagRow& row = GetParam();
    const std::vector<std::string> found = Tags(row.text);
    EXPECT_EQ(found, row.tags);
}

INSTANTIATE_TEST_SUITE_P(Rows, TagTable, ::testing::ValuesIn(TagRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RawNames -----------------------------------------------------------------------------

void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A zip archive of empty stored entries of these names, written by hand (no zip library writes a
// NUL in a name), with `comment` after its end record; its counts in a ZIP64 record when `zip64`,
// as an archive of more than 65,535 entries has them.
std::string HandMadeZip(const std::vector<std::string>& names, const std::string& comment = "",
                        bool zip64 = false) {
    std::string local, central;
    for (const std::string& name : names) {
        std::string head;
        Put(head, 20, 2);  // the version needed
        Put(head, 0, 2);   // flags
        Put(head, 0, 2);   // stored
        Put(head, 0, 4);   // time and date
        Put(head, 0, 4);   // checksum
        Put(head, 0, 8);   // sizes
        Put(head, name.size(), 2);
        Put(head, 0, 2);  // extra field
        central += "PK\x01\x02";
        Put(central, 20, 2);  // made by
        central += head;
        Put(central, 0, 6);  // comment, disk, internal attributes
        Put(central, 0, 4);  // external attributes
        Put(central, local.size(), 4);
        central += name;
        local += "PK\x03\x04" + head + name;
    }
    std::string end;
    if (zip64) {
        const size_t record = local.size() + central.size();
        end = "PK\x06\x06";
        Put(end, 44, 8);  // the record's size past this
        Put(end, 45, 2);  // made by
        Put(end, 45, 2);  // the version needed
        Put(end, 0, 8);   // disks
        Put(end, names.size(), 8);
        Put(end, names.size(), 8);
        Put(end, central.size(), 8);
        Put(end, local.size(), 8);
        end += "PK\x06\x07";
        Put(end, 0, 4);
        Put(end, record, 8);
        Put(end, 1, 4);
    }
    end += "PK\x05\x06";
    Put(end, 0, 4);
    Put(end, zip64 ? 0xFFFF : names.size(), 2);
    Put(end, zip64 ? 0xFFFF : names.size(), 2);
    Put(end, zip64 ? 0xFFFFFFFF : central.size(), 4);
    Put(end, zip64 ? 0xFFFFFFFF : local.size(), 4);
    Put(end, comment.size(), 2);
    return local + central + end + comment;
}

// The names as the list holds them, a NUL and an archive's comment included, its counts in the
// end record or in a ZIP64 record; none of a list cut short or of an archive without one.
TEST(RawNames, AreTheNamesTheListHolds) {
    using Names = std::optional<std::vector<std::string>>;
    const std::vector<std::string> names = {"a.xml", std::string("xl/workbook.xml\0evil", 20),
                                            "b c.xml"};
    const std::string plain = HandMadeZip(names);
    EXPECT_EQ(excel::ZipArchive::RawNames(plain), Names(names));
    EXPECT_EQ(excel::ZipArchive::RawNames(HandMadeZip(names, "a comment PK\x05\x06")),
              Names(names));
    EXPECT_EQ(excel::ZipArchive::RawNames(HandMadeZip(names, "", true)), Names(names));
    EXPECT_EQ(excel::ZipArchive::RawNames(plain.substr(0, plain.size() - 30)), std::nullopt);
    EXPECT_EQ(excel::ZipArchive::RawNames(plain.substr(0, 40) + plain.substr(60)), std::nullopt);
    EXPECT_EQ(excel::ZipArchive::RawNames("no archive at all, but long enough"), std::nullopt);
}

// A package whose entry's name holds a NUL, which libzip gives as a blank, is refused naming it;
// one whose names hold blanks is not, its counts in its end record or in a ZIP64 record.
TEST(RawNames, ANulInAnEntrysNameIsRefused) {
    for (bool zip64 : {false, true}) {
        const std::string nul = HandMadeZip({"a.xml", std::string("a.xml\0x", 7)}, "", zip64);
        EXPECT_EQ(excel::PackageParts(nul).Problem(),
                  "its entry a.xml?x is no part's name: it holds a NUL character, where another "
                  "program may take it to end")
            << zip64;
        const std::string blank = HandMadeZip({"a.xml", "a b.xml"}, "comment", zip64);
        EXPECT_EQ(excel::PackageParts(blank).Problem(), "") << zip64;
    }
}

}  // namespace
