// Peak memory of `xlhost run` reading a large sheet as an .xlsx, beside the same sheet as CSV;
// of reading a book that holds a large picture, beside the same book without it; and of writing
// books of many small sheets as .xlsx, the cost of a sheet.
//
// 1,000,000 rows of two columns (a five-digit code and a place's name, under a header row) are
// written as CSV, and as an .xlsx by `xlhost run BOOK.csv --out BOOK.xlsx` (shared texts, as
// spreadsheet programs write them). Each iteration runs `xlhost run` on both, its CSV output to a
// file, and compares the two outputs. Everything goes to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/process_run.h"

namespace {

constexpr int kRows = 1000000;

std::string g_made;  // the temporary folder, removed as the program ends

using qipbench::ProcessRun;
using qipbench::ReadFile;
using qipbench::RunProcess;

struct Setup {
    std::string dir, csv, xlsx;
    std::string problem;  // why there is nothing to measure
};

const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        out.dir = g_made = qipbench::MakeHome("workbook_memory_bench");
        if (out.dir.empty()) {
            out.problem = "cannot make a temporary folder";
            return out;
        }
        out.csv = out.dir + "/book.csv";
        out.xlsx = out.dir + "/book.xlsx";
        {
            std::ofstream csv(out.csv, std::ios::binary);
            csv << "ZIP,City\n";
            for (int i = 1; i < kRows; ++i) csv << 10000 + i % 90000 << ",place " << i << "\n";
        }
        if (RunProcess({QIP_XLHOST, "run", out.csv, "--out", out.xlsx}).status != 0)
            out.problem = "xlhost could not write the .xlsx";
        return out;
    }();
    return s;
}

// The .xlsx at `from` with a picture of `bytes` random bytes (behind a PNG's signature, stored
// as it is, as a picture packs no further) on its first sheet, as `to`; false when it was not made.
bool AddPicture(const std::string& from, const std::string& to, size_t bytes) {
    const char* script =
        "import os, sys, zipfile\n"
        "src, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
        "PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'\n"
        "D = 'http://schemas.openxmlformats.org/drawingml/2006/'\n"
        "def rels(kind, target):\n"
        "    return (f'<Relationships xmlns=\"{PKG}\"><Relationship Id=\"rId1\" '\n"
        "            f'Type=\"{R}/{kind}\" Target=\"{target}\"/></Relationships>')\n"
        "drawing = (f'<xdr:wsDr xmlns:xdr=\"{D}spreadsheetDrawing\" xmlns:a=\"{D}main\" '\n"
        "           f'xmlns:r=\"{R}\"><xdr:oneCellAnchor><xdr:from><xdr:col>3</xdr:col>'\n"
        "           '<xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff>'\n"
        "           '</xdr:from><xdr:ext cx=\"952500\" cy=\"952500\"/><xdr:pic><xdr:nvPicPr>'\n"
        "           '<xdr:cNvPr id=\"2\" name=\"Picture 1\"/><xdr:cNvPicPr/></xdr:nvPicPr>'\n"
        "           '<xdr:blipFill><a:blip r:embed=\"rId1\"/><a:stretch><a:fillRect/>'\n"
        "           '</a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\">'\n"
        "           '<a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>'\n"
        "           '</xdr:oneCellAnchor></xdr:wsDr>')\n"
        "types = ('<Default Extension=\"png\" ContentType=\"image/png\"/><Override '\n"
        "         'PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"application/'\n"
        "         'vnd.openxmlformats-officedocument.drawing+xml\"/></Types>')\n"
        "with zipfile.ZipFile(src) as a, zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for info in a.infolist():\n"
        "        data = a.read(info.filename).decode()\n"
        "        if info.filename == '[Content_Types].xml':\n"
        "            data = data.replace('</Types>', types)\n"
        "        if info.filename == 'xl/worksheets/sheet1.xml':\n"
        "            data = data.replace('</worksheet>', '<drawing r:id=\"rId1\"/></worksheet>')\n"
        "            if 'xmlns:r=' not in data:\n"
        "                data = data.replace('<worksheet ', f'<worksheet xmlns:r=\"{R}\" ', 1)\n"
        "        z.writestr(info.filename, data)\n"
        "    z.writestr('xl/worksheets/_rels/sheet1.xml.rels',\n"
        "               rels('drawing', '../drawings/drawing1.xml'))\n"
        "    z.writestr('xl/drawings/drawing1.xml', drawing)\n"
        "    z.writestr('xl/drawings/_rels/drawing1.xml.rels', rels('image', "
        "'../media/image1.png'))\n"
        "    z.writestr('xl/media/image1.png', b'\\x89PNG\\r\\n\\x1a\\n' + os.urandom(size),\n"
        "               compress_type=zipfile.ZIP_STORED)\n";
    return RunProcess({"python3", "-c", script, from, to, std::to_string(bytes)}).status == 0;
}

// list_MB and pictured_MB: the peak resident memory of `xlhost run` taking a list of 100,000 rows
// as an .xlsx to CSV, and the same book with a picture of 50 MB; file_MB: the pictured book's
// size; over_goal_MB: how far pictured_MB passes the goal, the file's size + list_MB + 10 MB (the
// package is held once, and the picture, which no reader reads, costs nothing more). It runs
// first: a child's peak as wait4 reports it counts the peak of this program, which the others
// raise past the list's.
void BM_BookWithALargePicture(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string csv = s.dir + "/list.csv", list = s.dir + "/list.xlsx",
                      pictured = s.dir + "/pictured.xlsx";
    {
        std::ofstream text(csv, std::ios::binary);
        text << "ZIP,City\n";
        for (int i = 1; i <= 100000; ++i) text << 10000 + i % 90000 << ",place " << i << "\n";
    }
    if (RunProcess({QIP_XLHOST, "run", csv, "--out", list}).status != 0 ||
        !AddPicture(list, pictured, size_t(50) << 20)) {
        state.SkipWithError("the books of a list and of a picture could not be made");
        return;
    }
    const std::string fromList = s.dir + "/from_list.csv",
                      fromPictured = s.dir + "/from_pictured.csv";
    double listPeak = 0, picturedPeak = 0;
    for (auto _ : state) {
        ProcessRun plain = RunProcess({QIP_XLHOST, "run", list, "--out", fromList});
        ProcessRun with = RunProcess({QIP_XLHOST, "run", pictured, "--out", fromPictured});
        if (plain.status != 0 || with.status != 0) {
            state.SkipWithError("xlhost run failed");
            return;
        }
        listPeak = std::max(listPeak, plain.peakMB);
        picturedPeak = std::max(picturedPeak, with.peakMB);
    }
    if (ReadFile(fromList) != ReadFile(fromPictured)) {
        state.SkipWithError("the pictured book reads as another sheet than the list");
        return;
    }
    const double file = static_cast<double>(std::filesystem::file_size(pictured)) / (1 << 20);
    state.counters["list_MB"] = listPeak;
    state.counters["pictured_MB"] = picturedPeak;
    state.counters["file_MB"] = file;
    state.counters["over_goal_MB"] = picturedPeak - (file + listPeak + 10);
}
BENCHMARK(BM_BookWithALargePicture)->Unit(benchmark::kSecond)->Iterations(3);

// csv_MB and xlsx_MB: the largest peak resident memory of `xlhost run` on each, over the
// iterations; ratio: xlsx_MB over csv_MB (the goal is 3 or less); csv_vs_xlsx: csv_MB over
// xlsx_MB (the CSV is read as a stream into the cells: the goal is 1 or less). csv_s and xlsx_s:
// wall time.
void BM_ReadMillionRowSheet(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string fromCsv = s.dir + "/from_csv.csv", fromXlsx = s.dir + "/from_xlsx.csv";
    double csvPeak = 0, xlsxPeak = 0, csvWall = 0, xlsxWall = 0;
    for (auto _ : state) {
        ProcessRun csv = RunProcess({QIP_XLHOST, "run", s.csv, "--out", fromCsv});
        ProcessRun xlsx = RunProcess({QIP_XLHOST, "run", s.xlsx, "--out", fromXlsx});
        if (csv.status != 0 || xlsx.status != 0) {
            state.SkipWithError("xlhost run failed");
            return;
        }
        state.SetIterationTime(xlsx.wallSeconds);
        csvPeak = std::max(csvPeak, csv.peakMB);
        xlsxPeak = std::max(xlsxPeak, xlsx.peakMB);
        csvWall += csv.wallSeconds;
        xlsxWall += xlsx.wallSeconds;
    }
    if (ReadFile(fromCsv) != ReadFile(fromXlsx)) {
        state.SkipWithError("the .xlsx reads as another sheet than the CSV");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["csv_MB"] = csvPeak;
    state.counters["xlsx_MB"] = xlsxPeak;
    state.counters["ratio"] = xlsxPeak / csvPeak;
    state.counters["csv_vs_xlsx"] = csvPeak / xlsxPeak;
    state.counters["csv_s"] = csvWall / n;
    state.counters["xlsx_s"] = xlsxWall / n;
    state.counters["xlsx_file_MB"] =
        static_cast<double>(std::filesystem::file_size(s.xlsx)) / (1 << 20);
}
BENCHMARK(BM_ReadMillionRowSheet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A book of `tables` tables of one cell each, as an .ods at `path`; false when it was not made.
bool MakeTables(const std::string& path, int tables) {
    const char* script =
        "import sys, zipfile\n"
        "ns = ('xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" '\n"
        "      'xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" '\n"
        "      'xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"')\n"
        "body = ''.join(f'<table:table table:name=\"T{t}\"><table:table-row><table:table-cell '\n"
        "               f'office:value-type=\"float\" office:value=\"{t}\"><text:p>{t}</text:p>'\n"
        "               '</table:table-cell></table:table-row></table:table>'\n"
        "               for t in range(int(sys.argv[2])))\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(zipfile.ZipInfo('mimetype'),\n"
        "               'application/vnd.oasis.opendocument.spreadsheet')\n"
        "    z.writestr('content.xml', f'<office:document-content {ns}><office:body>'\n"
        "               f'<office:spreadsheet>{body}</office:spreadsheet></office:body>'\n"
        "               '</office:document-content>')\n";
    return RunProcess({"python3", "-c", script, path, std::to_string(tables)}).status == 0;
}

// Peak memory of `xlhost run` writing books of many tables of one cell each (an .ods) as .xlsx:
// MB_1000, MB_10000 and MB_20000 for so many tables (the goal for 10,000 is 300 or less);
// KB_a_sheet, what each sheet past the first 10,000 costs (the goal: no more than each of the
// first 10,000 costs, KB_a_sheet_first, beyond the host's own start).
void BM_ManyOneCellSheets(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const int counts[] = {1000, 10000, 20000};
    double peak[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!MakeTables(s.dir + "/tables" + std::to_string(counts[i]) + ".ods", counts[i])) {
            state.SkipWithError("python3 could not make the books of many tables");
            return;
        }
    for (auto _ : state)
        for (int i = 0; i < 3; ++i) {
            const std::string book = s.dir + "/tables" + std::to_string(counts[i]);
            ProcessRun run =
                RunProcess({QIP_XLHOST, "run", book + ".ods", "--out", book + ".xlsx"});
            if (run.status != 0) {
                state.SkipWithError("xlhost run failed on a book of many tables");
                return;
            }
            peak[i] = std::max(peak[i], run.peakMB);
        }
    state.counters["MB_1000"] = peak[0];
    state.counters["MB_10000"] = peak[1];
    state.counters["MB_20000"] = peak[2];
    state.counters["KB_a_sheet_first"] = (peak[1] - peak[0]) * 1024 / 9000;
    state.counters["KB_a_sheet"] = (peak[2] - peak[1]) * 1024 / 10000;
}
BENCHMARK(BM_ManyOneCellSheets)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_made.empty()) std::filesystem::remove_all(g_made);
    return 0;
}
