// The package's patches and the archive they go through: the splicer's streaming patch, whatever
// the blocks it is fed; the workbook's recalculation on open, pictures' anchors and a sheet's
// cached values and protection, every other byte kept; the zip archive written and read back by
// Python's own zip reader; the fix-up of a written package as a whole; and the read-back of a book
// written anew, against what a lost block of each part would take and a write of the writer
// library's that fails.
#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/excel/book_model.h"
#include "platform/excel_files/part_splices.h"
#include "platform/excel_files/writer_fixup.h"
#include "platform/excel_files/xlsx_readback.h"
#include "platform/excel_files/xml_splice.h"
#include "platform/excel_files/zip_archive.h"
#include "platform/system/file_writes.h"
#include "tests/platform/unzip/make_zip.h"
#include "tests/support/child_process.h"
#include "tests/support/test_home.h"

namespace {

using excel::CachedValue;
using excel::ZipArchive;
using excel::splice::StreamPatch;
using excel::splice::Tag;
using runtime::Variant;

std::string Path(const std::string& name) {
    return (qiptest::Home() / name).string();
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char two[3];
    for (char ch : bytes) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(ch));
        out += two;
    }
    return out;
}

// An entry as Python's zip reader finds it.
struct Read {
    std::string name, method, packed, time, hex;
};

// What Python's zip reader finds in the archive: "bad entry: None" when every entry's checksum
// is right, then each entry as "name method packed-size time hex-of-its-bytes".
std::vector<std::string> PythonReads(const std::string& path) {
    auto r = qiptest::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "print('bad entry:', z.testzip())\n"
         "for i in z.infolist():\n"
         "    print(i.filename, i.compress_type, i.compress_size,\n"
         "          '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, z.read(i).hex())\n",
         path});
    EXPECT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Read Fields(const std::string& line) {
    Read r;
    std::string day, second;
    std::istringstream(line) >> r.name >> r.method >> r.packed >> day >> second >> r.hex;
    r.time = day + " " + second;
    return r;
}

// ---- the streaming patch ------------------------------------------------------------------

// Patches `text` fed in blocks of `block` bytes: each element <c> at depth 2 is handed out and
// written in brackets. What `out` held after each block is kept in `steps`.
std::string Patched(std::string_view text, size_t block, bool* whole = nullptr,
                    std::vector<std::string>* steps = nullptr) {
    StreamPatch patch([](const Tag& t, int depth) { return depth == 2 && t.Is("c"); },
                      [](std::string_view element, std::string& out) {
                          out += "[" + std::string(element) + "]";
                      });
    std::string out;
    for (size_t at = 0; at < text.size(); at += block) {
        patch.Feed(text.substr(at, block), out);
        if (steps) steps->push_back(out);
    }
    const bool ended = patch.Finish(out);
    if (whole) *whole = ended;
    return out;
}

TEST(StreamPatch, HandsOutPickedElementsWholeAndCopiesTheRestWhateverTheBlocks) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<r><!-- <c>no</c> --><s a='>'>\n"
        "<c r=\"1\"><v>1 &gt; 0</v></c><x:c/><c r='2' q=\"/>\"/><d><c>deeper</c></d>"
        "<![CDATA[<c>text</c>]]></s>\n<c>shallow</c><s><c>again</c></s></r>";
    const std::string expected =
        "<?xml version=\"1.0\"?>\n<r><!-- <c>no</c> --><s a='>'>\n"
        "[<c r=\"1\"><v>1 &gt; 0</v></c>][<x:c/>][<c r='2' q=\"/>\"/>]<d><c>deeper</c></d>"
        "<![CDATA[<c>text</c>]]></s>\n<c>shallow</c><s>[<c>again</c>]</s></r>";
    for (size_t block = 1; block <= text.size(); ++block) {
        bool whole = false;
        EXPECT_EQ(Patched(text, block, &whole), expected) << "blocks of " << block;
        EXPECT_TRUE(whole) << "blocks of " << block;
    }
}

// What is done with goes on at once: only a tag that does not close yet, or an element picked
// that does not end yet, is held back.
TEST(StreamPatch, HandsOnWhatItIsDoneWithAsItIsFed) {
    std::vector<std::string> steps;
    Patched("<r><s>some text</s><s><c>1</c></s></r>", 14, nullptr, &steps);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], "<r><s>some tex");          // text goes on as it comes
    EXPECT_EQ(steps[1], "<r><s>some text</s><s>");  // <c> of "<c>1</c" waits for its end
    EXPECT_EQ(steps[2], "<r><s>some text</s><s>[<c>1</c>]</s></r>");
}

TEST(StreamPatch, APartThatEndsInsideATagOrAPickedElementIsNotWhole) {
    for (const char* text : {"<r><s><c>1</c", "<r><s a=\"1>", "<r><s>"}) {
        bool whole = true;
        const std::string out = Patched(text, 3, &whole);
        EXPECT_EQ(out, text) << "what it was fed is handed on";
        EXPECT_EQ(whole, std::string(text) == "<r><s>") << text;
    }
}

// ---- the workbook's recalculation on open --------------------------------------------------

struct CalcRow {
    const char* name;
    std::string xml;
    bool on;
    std::optional<std::string> expected;
};

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A workbook part of these children, with the root's namespace as `prefix` ("x:") and what
// stands between the last child and the root's end.
std::string Book(const std::string& children, const std::string& prefix = "",
                 const std::string& beforeEnd = "\r\n") {
    const std::string declaration =
        prefix.empty() ? " xmlns=\"" + std::string(kMain) + "\""
                       : " xmlns:" + prefix.substr(0, prefix.size() - 1) + "=\"" + kMain + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<" + prefix +
           "workbook" + declaration + ">\r\n  " + children + beforeEnd + "</" + prefix +
           "workbook>";
}

TEST(FullCalcOnLoad, IsSetOrRemovedOnTheCalcPrOfTheWorkbookAlone) {
    const std::string sheets = "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    const CalcRow rows[] = {
        {"the writer's, off", Book(sheets + "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>"),
         false, Book(sheets + "<calcPr calcId=\"124519\"/>")},
        {"the writer's, on", Book(sheets + "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>"),
         true, Book(sheets + "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>")},
        {"said as true", Book("<calcPr fullCalcOnLoad='true' calcId='1'/>"), true,
         Book("<calcPr fullCalcOnLoad='true' calcId='1'/>")},
        {"said as 0", Book("<calcPr fullCalcOnLoad=\"0\" calcId=\"1\"></calcPr>"), true,
         Book("<calcPr calcId=\"1\" fullCalcOnLoad=\"1\"></calcPr>")},
        {"not said, off", Book("<calcPr calcId=\"1\"/>"), false, Book("<calcPr calcId=\"1\"/>")},
        {"no calcPr, off", Book(sheets), false, Book(sheets)},
        {"no calcPr, on: added in the format's order",
         Book(sheets + "<definedNames/>\n  <pivotCaches/><extLst/>"), true,
         Book(sheets + "<definedNames/>\n  <calcPr fullCalcOnLoad=\"1\"/><pivotCaches/><extLst/>")},
        {"no calcPr, on: added last", Book(sheets), true,
         Book(sheets + "\r\n<calcPr fullCalcOnLoad=\"1\"/>", "", "")},
        {"prefixed", Book("<x:sheets/><x:calcPr fullCalcOnLoad=\"1\"/>", "x:"), false,
         Book("<x:sheets/><x:calcPr/>", "x:")},
        {"prefixed, none", Book("<x:sheets/><x:extLst/>", "x:"), true,
         Book("<x:sheets/><x:calcPr fullCalcOnLoad=\"1\"/><x:extLst/>", "x:")},
        {"not the root's child", Book("<!-- <calcPr/> --><extLst><ext><calcPr/></ext></extLst>"),
         true,
         Book("<!-- <calcPr/> --><calcPr fullCalcOnLoad=\"1\"/><extLst><ext><calcPr/></ext>"
              "</extLst>")},
        {"cut short", Book(sheets + "<calcPr/>").substr(0, 150), false, std::nullopt},
        {"empty root, off", "<workbook/>", false, "<workbook/>"},
        {"empty root, on: opened for it", "<workbook/>", true,
         "<workbook><calcPr fullCalcOnLoad=\"1\"/></workbook>"},
    };
    for (const CalcRow& row : rows)
        EXPECT_EQ(excel::WithFullCalcOnLoad(row.xml, row.on), row.expected) << row.name;
}

// ---- pictures' anchors ---------------------------------------------------------------------

std::string Drawing(const std::string& anchors) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<xdr:wsDr "
           "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" +
           anchors + "</xdr:wsDr>";
}

const std::string kFrom =
    "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>38100</xdr:colOff><xdr:row>1</xdr:row>"
    "<xdr:rowOff>0</xdr:rowOff></xdr:from>";
const std::string kTo =
    "<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row>"
    "<xdr:rowOff>9525</xdr:rowOff></xdr:to>";

std::string Picture(const std::string& cx, const std::string& cy) {
    return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"a &gt; b\"/><xdr:cNvPicPr/>"
           "</xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId1\"/></xdr:blipFill><xdr:spPr>"
           "<a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"" +
           cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>";
}

TEST(OneCellAnchors, APicturesTwoCellAnchorBecomesOneOfItsOwnSize) {
    const std::string chart =
        "<xdr:twoCellAnchor>" + kFrom + kTo +
        "<xdr:graphicFrame macro=\"\"><xdr:xfrm><a:ext cx=\"1\" cy=\"1\"/></xdr:xfrm>"
        "</xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>";
    const std::string absolute = "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/>" +
                                 Picture("5", "6") + "<xdr:clientData/></xdr:absoluteAnchor>";
    const std::string written =
        Drawing("<xdr:twoCellAnchor editAs=\"oneCell\">" + kFrom + kTo + Picture("38100", "9525") +
                "<xdr:clientData/></xdr:twoCellAnchor>\n" + chart + absolute +
                "<xdr:twoCellAnchor editAs='absolute' a='1'>\n" + kTo + "\n" + kFrom + "\n" +
                Picture("7", "8") + "</xdr:twoCellAnchor>");
    const std::string expected =
        Drawing("<xdr:oneCellAnchor>" + kFrom + "<xdr:ext cx=\"38100\" cy=\"9525\"/>" +
                Picture("38100", "9525") + "<xdr:clientData/></xdr:oneCellAnchor>\n" + chart +
                absolute + "<xdr:oneCellAnchor a='1'>\n\n" + kFrom +
                "<xdr:ext cx=\"7\" cy=\"8\"/>\n" + Picture("7", "8") + "</xdr:oneCellAnchor>");
    EXPECT_EQ(excel::WithOneCellAnchors(written), expected);
    EXPECT_EQ(excel::WithOneCellAnchors(written.substr(0, written.size() - 3)), std::nullopt);
}

// ---- a sheet's cells and protection --------------------------------------------------------

CachedValue Value(CachedValue::Kind kind, std::string text, bool dropFormula = false) {
    CachedValue v;
    v.kind = kind;
    v.text = std::move(text);
    v.dropFormula = dropFormula;
    return v;
}

const excel::SheetCachedValues kCells = {
    {"A1", Value(CachedValue::kText, "02138|")},   {"A2", Value(CachedValue::kText, "a<b & \"c\"")},
    {"B1", Value(CachedValue::kError, "#VALUE!")}, {"C1", Value(CachedValue::kBool, "1")},
    {"D1", Value(CachedValue::kEmpty, "")},        {"G1", Value(CachedValue::kError, "#N/A", true)},
    {"H1", Value(CachedValue::kBool, "0", true)},
};
const std::vector<std::pair<std::string, std::string>> kHash = {
    {"algorithmName", "SHA-512"}, {"hashValue", "a+b/c=="}, {"spinCount", "100000"}};

std::string Sheet(const std::string& cells, const std::string& protection) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
           std::string(kMain) +
           "\"><dimension ref=\"A1:H2\"/><sheetData><row r=\"1\" spans=\"1:8\">" + cells +
           "</row></sheetData>" + protection +
           "<extLst><c r=\"A1\"><v>1</v></c></extLst></worksheet>";
}

TEST(SheetPatch, CellsTakeTheirCachedValuesAndTheProtectionItsHash) {
    const std::string written = Sheet(
        "<c r=\"A1\" s=\"1\"><f t=\"array\" ref=\"A1:A2\">Join(\"x\")</f><v>0</v></c>"
        "<c r=\"A2\" t=\"inlineStr\"><is><t>a&amp;b</t></is></c>"
        "<c r=\"B1\" t=\"str\"><f>Boom()</f><v>#VALUE!</v></c>"
        "<c r=\"C1\"/><c r=\"D1\" t=\"str\"><f>X()</f><v>x</v></c>"
        "<c r=\"E1\" t=\"str\"><f>Y()</f><v>y &amp; z</v></c>"
        "<c r=\"G1\" t=\"e\"><f>#N/A</f><v>#N/A</v></c>"
        "<c r=\"H1\" t='b' s='2'>\n <f>FALSE</f>\n <v>0</v>\n</c>",
        "<sheetProtection password=\"CBAF\" sheet=\"1\" objects=\"1\"/>");
    const std::string expected = Sheet(
        "<c r=\"A1\" s=\"1\" t=\"str\"><f t=\"array\" ref=\"A1:A2\">Join(\"x\")</f>"
        "<v>02138|</v></c>"
        "<c r=\"A2\" t=\"str\"><v>a&lt;b &amp; &quot;c&quot;</v></c>"
        "<c r=\"B1\" t=\"e\"><f>Boom()</f><v>#VALUE!</v></c>"
        "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\"><f>X()</f></c>"
        "<c r=\"E1\" t=\"str\"><f>Y()</f><v>y &amp; z</v></c>"
        "<c r=\"G1\" t=\"e\"><v>#N/A</v></c>"
        "<c r=\"H1\" s='2' t=\"b\">\n \n \n<v>0</v></c>",
        "<sheetProtection sheet=\"1\" objects=\"1\" algorithmName=\"SHA-512\" "
        "hashValue=\"a+b/c==\" spinCount=\"100000\"/>");
    for (size_t block : {size_t(1), size_t(7), size_t(64), written.size()}) {
        excel::SheetPatch patch(&kCells, &kHash);
        std::string out;
        for (size_t at = 0; at < written.size(); at += block)
            patch.Feed(std::string_view(written).substr(at, block), out);
        EXPECT_TRUE(patch.Finish(out));
        EXPECT_EQ(out, expected) << "blocks of " << block;
    }
    // Without a list, nothing of its kind changes.
    excel::SheetPatch none(nullptr, nullptr);
    std::string out;
    none.Feed(written, out);
    EXPECT_TRUE(none.Finish(out));
    EXPECT_EQ(out, written);
}

// ---- the zip archive -----------------------------------------------------------------------

// Gives "0123456789" `times` times, in blocks of at most 3 bytes; fails its read when asked.
class Digits final : public ZipArchive::Stream {
  public:
    Digits(int times, bool fail) : times_(times), fail_(fail) {}
    bool Open() override {
        at_ = 0;
        ++opened_;
        return true;
    }
    int64_t Read(char* buffer, size_t size) override {
        if (fail_) return -1;
        const std::string all = Text();
        const size_t n = std::min({size, size_t(3), all.size() - at_});
        all.copy(buffer, n, at_);
        at_ += n;
        return static_cast<int64_t>(n);
    }
    void Close() override {}
    std::string Text() const {
        std::string out;
        for (int i = 0; i < times_; ++i) out += "0123456789";
        return out;
    }
    int opened_ = 0;

  private:
    int times_;
    bool fail_;
    size_t at_ = 0;
};

TEST(ZipArchive, WritesEntriesOfPiecesStreamsAndCopiesThatAnotherReaderReads) {
    // The entry to copy, packed at deflate's quickest level: its own would pack it smaller.
    std::string text;
    for (size_t i = 0; i < 200000; ++i) text += "abcdefghij"[(i * 7 + i / 13) % 10];
    {
        ZipArchive made = ZipArchive::Create(Path("in.zip"));
        made.Add("first.xml", {"<a/>"});
        made.Add("packed.bin", {text}, {.fast = true});
        ASSERT_EQ(made.Close(), "");
    }
    const std::string bytes = FileBytes(Path("in.zip"));
    const ZipArchive in = ZipArchive::InMemory(bytes);
    ASSERT_TRUE(in.Ok()) << in.Error();
    EXPECT_EQ(in.Names(), (std::vector<std::string>{"first.xml", "packed.bin"}));
    const Read packed = Fields(PythonReads(Path("in.zip")).at(2));

    ZipArchive out = ZipArchive::Create(Path("out.zip"));
    ASSERT_TRUE(out.Ok()) << out.Error();
    Digits digits(1000, false);
    EXPECT_TRUE(out.Add("pieces.txt", {"ab", "", "cd"}, {.mtime = 1700000000}));
    EXPECT_TRUE(out.Add("empty.txt", {}));
    EXPECT_TRUE(out.Add("stream.txt", digits, {.fast = true}));
    EXPECT_TRUE(out.AddCopy(in, 1));
    EXPECT_FALSE(std::filesystem::exists(Path("out.zip"))) << "written on Close() alone";
    EXPECT_EQ(out.Close(), "");

    const auto lines = PythonReads(Path("out.zip"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "bad entry: None");
    const Read pieces = Fields(lines[1]), empty = Fields(lines[2]), stream = Fields(lines[3]),
               copy = Fields(lines[4]);
    EXPECT_EQ(pieces.name + " " + pieces.time + " " + pieces.hex,
              "pieces.txt 2023-11-14 22:13:20 " + Hex("abcd"));
    EXPECT_EQ(empty.name + " " + empty.hex, "empty.txt ");
    EXPECT_EQ(stream.name + " " + stream.method, "stream.txt 8");
    EXPECT_EQ(stream.hex, Hex(digits.Text()));
    EXPECT_EQ(copy.name + " " + copy.hex, "packed.bin " + Hex(text));
    EXPECT_EQ(copy.packed, packed.packed) << "copied as it was packed";
}

TEST(ZipArchive, AFailedWriteLeavesTheFileAsItWas) {
    std::filesystem::create_directory(Path("w"));
    const std::string path = Path("w/out.zip");
    std::ofstream(path) << "the user's file";
    {
        ZipArchive out = ZipArchive::Create(path);
        Digits fails(1, true);
        EXPECT_TRUE(out.Add("a.txt", {"a"}));
        EXPECT_TRUE(out.Add("b.txt", fails));
        EXPECT_NE(out.Close(), "");
    }
    {
        ZipArchive out = ZipArchive::Create(path);
        EXPECT_TRUE(out.Add("a.txt", {"a"}));
        EXPECT_FALSE(out.Add("a.txt", {"again"}));
        EXPECT_EQ(out.Error(), "File already exists");
        EXPECT_EQ(out.Close(), "File already exists");
    }
    {
        ZipArchive out = ZipArchive::Create(path);
        EXPECT_TRUE(out.Add("a.txt", {"a"}));
    }  // never closed: discarded
    EXPECT_EQ(FileBytes(path), "the user's file");
    for (const auto& entry : std::filesystem::directory_iterator(Path("w")))
        EXPECT_EQ(entry.path().filename(), "out.zip") << "a temporary file is left";
}

TEST(ZipArchive, ReadsWholeUpToALimitAndChecksEachEntrysChecksumAtItsEnd) {
    const std::string content = "<sheet>" + std::string(100000, 'x') + "</sheet>";
    qiptest::MakeZip(Path("in.zip"), {{.name = "s.xml", .content = content, .stored = true},
                                      {.name = "t.xml", .content = "<t/>"}});
    std::string bytes = FileBytes(Path("in.zip"));
    {
        const ZipArchive in = ZipArchive::InMemory(bytes);
        EXPECT_EQ(in.Read("s.xml", content.size()), content);
        EXPECT_EQ(in.Read("s.xml", content.size() - 1), std::nullopt);
        EXPECT_EQ(in.Read("u.xml", 100), std::nullopt);
        EXPECT_TRUE(in.Has("t.xml"));
        EXPECT_FALSE(in.Has("T.xml"));
    }
    // One byte of the stored entry changed: every block but the last reads, then the checksum
    // fails.
    bytes[bytes.find("xxxxx") + 50000] = 'y';
    const ZipArchive in = ZipArchive::InMemory(bytes);
    ASSERT_TRUE(in.Ok());
    ZipArchive::Unpacking file = in.Unpack("s.xml");
    ASSERT_TRUE(file.Ok());
    std::string block(4096, '\0');
    size_t read = 0;
    int64_t got = 0;
    while ((got = file.Read(block.data(), block.size())) > 0) read += static_cast<size_t>(got);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(read, content.size());
    EXPECT_EQ(file.Error(), "CRC error");
    EXPECT_EQ(in.Read("t.xml", 100), "<t/>");
}

TEST(ZipArchive, OneThatDoesNotOpenSaysWhy) {
    const ZipArchive none = ZipArchive::InMemory("no archive at all");
    EXPECT_FALSE(none.Ok());
    EXPECT_EQ(none.OpenCode(), ZIP_ER_NOZIP);
    EXPECT_EQ(none.Error(), "Not a zip archive");
    EXPECT_EQ(none.Names(), std::vector<std::string>());
    EXPECT_FALSE(none.Unpack("a").Ok());
    const ZipArchive missing = ZipArchive::FromFile(Path("missing.zip"));
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Error(), "No such file");
    ZipArchive folder = ZipArchive::Create(Path("no/such/folder/x.zip"));
    folder.Add("a.txt", {"a"});
    EXPECT_EQ(folder.Close(), "Failure to create temporary file: No such file or directory");
}

// ---- the fix-up of a written package -------------------------------------------------------

// A package as the writer library leaves it, put right: the parts patched and every other byte
// of them kept, the other parts copied as they were packed, in their order.
TEST(FixPackage, PatchesThePartsItMustAndCopiesTheRest) {
    const std::string book = Book(
        "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
        "<sheets/><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>");
    const std::string sheet1 = Sheet("<c r=\"C1\" s=\"3\"><f>T()</f><v>0</v></c>", "");
    const std::string sheet2 = Sheet("", "<sheetProtection password=\"CBAF\" sheet=\"1\"/>");
    const std::string drawing = Drawing("<xdr:twoCellAnchor editAs=\"oneCell\">" + kFrom + kTo +
                                        Picture("38100", "9525") + "</xdr:twoCellAnchor>");
    const std::string png(30000, '\x89');
    qiptest::MakeZip(Path("b.xlsx"), {{.name = "xl/workbook.xml", .content = book},
                                      {.name = "xl/worksheets/sheet1.xml", .content = sheet1},
                                      {.name = "xl/media/image1.png", .content = png},
                                      {.name = "xl/worksheets/sheet2.xml", .content = sheet2},
                                      {.name = "xl/drawings/drawing1.xml", .content = drawing}});
    const auto before = PythonReads(Path("b.xlsx"));
    excel::PackageFixes fixes;
    fixes.cells[1]["C1"] = Value(CachedValue::kBool, "1");
    fixes.protection[2] = kHash;
    std::map<std::string, excel::PartDigest> rewritten;
    ASSERT_EQ(excel::FixPackage(Path("b.xlsx"), fixes, rewritten), "");
    // Each part written anew has the digest of what the archive holds.
    const ZipArchive fixed = ZipArchive::FromFile(Path("b.xlsx"));
    EXPECT_EQ(rewritten.size(), 4u);
    for (const auto& [name, digest] : rewritten)
        EXPECT_TRUE(digest == excel::DigestOf(fixed.Read(name, 1 << 20).value_or(""))) << name;

    const auto after = PythonReads(Path("b.xlsx"));
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[0], "bad entry: None");
    auto part = [](const std::string& name, const std::string& bytes) {
        return name + " 8 " + " 2023-11-14 22:13:20 " + Hex(bytes);
    };
    auto withoutSize = [](std::string line) {
        const size_t size = line.find(' ', line.find(' ') + 1) + 1;
        return line.erase(size, line.find(' ', size) - size);
    };
    // The writer's fileVersion names this host: its cached values are its own.
    EXPECT_EQ(withoutSize(after[1]),
              part("xl/workbook.xml",
                   Book("<fileVersion lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\" "
                        "appName=\"xlhost\"/><sheets/><calcPr calcId=\"124519\"/>")));
    EXPECT_EQ(withoutSize(after[2]),
              part("xl/worksheets/sheet1.xml",
                   Sheet("<c r=\"C1\" s=\"3\" t=\"b\"><f>T()</f><v>1</v></c>", "")));
    EXPECT_EQ(after[3], before[3]) << "copied as it was packed";
    EXPECT_EQ(withoutSize(after[4]),
              part("xl/worksheets/sheet2.xml",
                   Sheet("",
                         "<sheetProtection sheet=\"1\" algorithmName=\"SHA-512\" "
                         "hashValue=\"a+b/c==\" spinCount=\"100000\"/>")));
    EXPECT_EQ(withoutSize(after[5]),
              part("xl/drawings/drawing1.xml", *excel::WithOneCellAnchors(drawing)));
}

// A part the writer library lost bytes of is told apart as such (the save then says where the
// writes were lost), and the package stays as it was.
TEST(FixPackage, APartCutShortIsNamedAndThePackageStaysAsItWas) {
    const std::string book = Book("<sheets/><calcPr fullCalcOnLoad=\"1\"/>");
    qiptest::MakeZip(Path("b.xlsx"),
                     {{.name = "xl/workbook.xml", .content = book.substr(0, book.size() / 2)}});
    const std::string bytes = FileBytes(Path("b.xlsx"));
    std::map<std::string, excel::PartDigest> rewritten;
    EXPECT_EQ(excel::FixPackage(Path("b.xlsx"), {}, rewritten), "cannot parse xl/workbook.xml");
    EXPECT_EQ(FileBytes(Path("b.xlsx")), bytes);
    qiptest::MakeZip(Path("c.xlsx"),
                     {{.name = "xl/worksheets/sheet1.xml",
                       .content = Sheet("<c r=\"A1\"><v>1</v></c>", "").substr(0, 205)}});
    const std::string cut = FileBytes(Path("c.xlsx"));
    excel::PackageFixes fixes;
    fixes.cells[1]["A1"] = Value(CachedValue::kBool, "1");
    EXPECT_EQ(excel::FixPackage(Path("c.xlsx"), fixes, rewritten),
              "cannot rewrite xl/worksheets/sheet1.xml");
    EXPECT_EQ(FileBytes(Path("c.xlsx")), cut);
    fixes.cells[2]["A1"] = Value(CachedValue::kBool, "1");
    EXPECT_EQ(excel::FixPackage(Path("c.xlsx"), fixes, rewritten),
              "cannot rewrite xl/worksheets/sheet2.xml");
}

// ---- the read-back of a book written anew -------------------------------------------------

// A book of what the read-back of a book written anew checks: texts (shared: the sheet is small),
// numbers, a date of a style, a formula, a link, merged cells, a row of its own height without
// cells, a column's width, a defined name, a hidden sheet and its protection.
runtime::Ref<excel::Workbook> ReadBackBook(excel::Application& app) {
    auto book = app.Workbooks()->Add();
    auto sheet = book->ActiveSheet();
    sheet->Range("A1")->SetValue(Variant("ZIP"));
    sheet->Range("A1")->Font()->SetFontStyle("Bold");
    sheet->Range("A2")->SetValue(Variant(2138.0));
    sheet->Range("B2")->SetValue(Variant("=A2"));
    sheet->Range("C2")->SetValue(Variant("2024-03-15"));
    sheet->Range("C2")->SetNumberFormat("yyyy-mm-dd");
    sheet->Range("D1:E2")->SetMergeCells(true);
    sheet->Hyperlinks()->Add(sheet->Range("F1"), "http://example.com/", Variant::Missing(),
                             Variant::Missing(), Variant("site"));
    sheet->Rows(20)->SetRowHeight(40);
    sheet->Columns(3)->SetColumnWidth(15);
    book->Names()->Add("Zips", Variant("=Sheet1!$A$2:$A$3"));
    auto hidden = book->Worksheets()->Add();
    hidden->SetName("Hidden");
    hidden->Range("A1")->SetValue(Variant("kept"));
    hidden->Protect();
    hidden->SetVisible(excel::xlSheetHidden);
    sheet->Activate();
    return book;
}

// The archive's parts with `part` changed by `change`, written at `to`.
void Changed(const std::string& from, const std::string& to, const std::string& part,
             const std::function<std::string(std::string)>& change) {
    const ZipArchive in = ZipArchive::FromFile(from);
    std::vector<qiptest::ZipItem> items;
    for (const std::string& name : in.Names()) {
        std::string text = in.Read(name, 1 << 24).value_or("");
        items.push_back({.name = name, .content = name == part ? change(text) : text});
    }
    qiptest::MakeZip(to, items);
}

// A change that takes out the first match of `pattern`, as a block of the part that was lost
// would, the part still well-formed.
std::function<std::string(std::string)> Without(const std::string& pattern) {
    return [pattern](std::string text) {
        const std::string out = std::regex_replace(text, std::regex(pattern), "",
                                                   std::regex_constants::format_first_only);
        EXPECT_NE(out, text) << "no " << pattern;
        return out;
    };
}

// Each part of a book written anew with something a lost block of a temporary file would take,
// the part still well-formed: the read-back names the part, fixed parts and the fix-up's alike.
TEST(ReadBack, NamesEveryPartALostBlockChanged) {
    auto app = excel::Application::Create();
    auto book = ReadBackBook(*app);
    excel::WrittenBook written;
    excel::WriterNotes notes;
    ASSERT_EQ(excel::WriteNewPackage(*book, Path("b.xlsx"), Path("b.xlsx"), written, notes), "");
    ASSERT_EQ(excel::CheckWrittenBook(Path("b.xlsx"), written), "");
    const struct {
        std::string part, lost;
    } cases[] = {
        {"[Content_Types].xml", "<\\?xml[^>]*>"},
        {"xl/_rels/workbook.xml.rels", "<Relationship [^>]*theme1.xml\"/>"},
        {"xl/theme/theme1.xml", "<a:dk1>.*?</a:dk1>"},
        {"docProps/app.xml", "<Company>[^<]*</Company>"},
        {"docProps/core.xml", "<dc:creator>[^<]*</dc:creator>"},
        {"xl/styles.xml", "<font>.*?</font>"},
        {"xl/sharedStrings.xml", "<si><t>ZIP</t></si>"},
        {"xl/workbook.xml", "<definedName [^>]*>[^<]*</definedName>"},
        {"xl/worksheets/sheet1.xml", "<row r=\"2\".*?</row>"},
        {"xl/worksheets/sheet2.xml", "<sheetProtection [^>]*/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part + " without " + c.lost);
        Changed(Path("b.xlsx"), Path("c.xlsx"), c.part, Without(c.lost));
        EXPECT_EQ(excel::CheckWrittenBook(Path("c.xlsx"), written),
                  "the file written does not read back as written: its part " + c.part +
                      " is not what was written");
    }
    // A part emptied.
    Changed(Path("b.xlsx"), Path("c.xlsx"), "docProps/app.xml", [](std::string) { return ""; });
    EXPECT_EQ(excel::CheckWrittenBook(Path("c.xlsx"), written),
              "the file written does not read back as written: its part docProps/app.xml is not "
              "what was written");
}

// Each call the writer library's temporary files make (the file, its removal, each write) failing
// in turn: the write fails, saying why, and never takes a part that lacks the failed write.
TEST(ReadBack, EveryFailedWriteOfTheLibrarysFilesIsSeen) {
    auto app = excel::Application::Create();
    auto book = ReadBackBook(*app);
    long n = 1;
    for (; n < 200; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        sys::FailNthWrite(n, n % 2 ? ENOSPC : EIO, ".xlsx-writer.");
        excel::WrittenBook written;
        excel::WriterNotes notes;
        const std::string why =
            excel::WriteNewPackage(*book, Path("b.xlsx"), Path("b.xlsx"), written, notes);
        if (!sys::WriteFailureHappened()) {
            EXPECT_EQ(why, "");
            break;
        }
        EXPECT_NE(why.find("the writer's temporary file"), std::string::npos) << why;
        EXPECT_NE(why.find(n % 2 ? "the disk is full" : "Input/output error"), std::string::npos)
            << why;
    }
    sys::FailNthWrite(0, 0);
    EXPECT_GT(n, 30);  // two calls a part at least, the parts of two sheets
}

}  // namespace
