// The workbook package readers (.xlsx and .ods): the input is a package, or a list of its parts
// ("@@ NAME" lines, each followed by the part's text) that is packed here into a zip archive of
// stored parts, so that changes reach the XML. The package is opened twice: both reads must give
// the same sheets and cells, or fail with the same message.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/home.h"
#include "platform/excel/excel.h"

namespace {

excel::Ref<excel::Application> g_app;

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The parts, in their order, as a zip archive whose parts are stored as they are.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string out, directory;
    for (const auto& part : parts) {
        const std::string& name = part.first;
        const std::string& data = part.second;
        const uint32_t crc = Crc32(data), size = static_cast<uint32_t>(data.size());
        const uint32_t at = static_cast<uint32_t>(out.size());
        auto common = [&](std::string& h) {
            Put16(h, 20);  // version needed
            Put16(h, 0);   // flags
            Put16(h, 0);   // stored
            Put16(h, 0);   // time
            Put16(h, 0x21);
            Put32(h, crc);
            Put32(h, size);
            Put32(h, size);
            Put16(h, static_cast<uint32_t>(name.size()));
            Put16(h, 0);  // extra
        };
        Put32(out, 0x04034b50);
        common(out);
        out += name;
        out += data;
        Put32(directory, 0x02014b50);
        Put16(directory, 20);  // made by
        common(directory);
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, at);
        directory += name;
    }
    const uint32_t at = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put32(out, 0);
    Put16(out, static_cast<uint32_t>(parts.size()));
    Put16(out, static_cast<uint32_t>(parts.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, at);
    Put16(out, 0);
    return out;
}

// The package the input stands for: a list of parts packed, else the input as it is.
std::string Package(const std::string& input) {
    if (input.rfind("@@ ", 0) != 0) return input;
    std::vector<std::pair<std::string, std::string>> parts;
    size_t at = 0;
    while (at < input.size()) {
        size_t line = input.find('\n', at);
        if (line == std::string::npos) line = input.size();
        std::string name = input.substr(at + 3, line - at - 3);
        size_t next = input.find("\n@@ ", line);
        size_t end = next == std::string::npos ? input.size() : next;
        std::string text = line < end ? input.substr(line + 1, end - line - 1) : "";
        if (!text.empty() && text.back() == '\n') text.pop_back();
        parts.emplace_back(std::move(name), std::move(text));
        at = next == std::string::npos ? input.size() : next + 1;
    }
    return Zip(parts);
}

// What a read of the book gave: its message when it failed, else each sheet's name and, up to
// a bound, its formulas and its values as CSV text.
std::string Read(const std::string& file) {
    constexpr size_t kBound = 1 << 20;
    excel::Ref<excel::Workbook> book;
    std::string out;
    try {
        book = g_app->Workbooks()->Open(file);
    } catch (const runtime::Error& e) {
        return "failed: " + e.Description();
    }
    try {
        for (auto& sheet : book->SheetList()) {
            const auto [rows, columns] = sheet->CsvExtent();
            out += "sheet " + sheet->Name() + " " + std::to_string(rows) + "x" +
                   std::to_string(columns) + "\n";
            for (bool formulas : {true, false}) {
                size_t taken = 0;
                sheet->WriteCsv(formulas, [&](std::string_view block) {
                    out.append(block.substr(0, kBound - taken));
                    taken += block.size();
                    return taken < kBound;
                });
            }
        }
    } catch (const runtime::Error& e) {
        out += "failed: " + e.Description();
    }
    book->Close();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Home();
    g_app = excel::Application::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::Home() / "book.xlsx";
    fuzz::WriteFile(file, Package(fuzz::Text(data, size)));
    const std::string first = Read(file.string()), second = Read(file.string());
    if (first != second) {
        std::fprintf(stderr, "qipfuzz: the package read twice gave\n%s\n---- and then ----\n%s\n",
                     first.substr(0, 2000).c_str(), second.substr(0, 2000).c_str());
        std::abort();
    }
    return 0;
}
