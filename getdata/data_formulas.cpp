// The data formulas and map hyperlinks of a Get Data request, and the address routines.
#include <charconv>

#include "getdata/get_data.h"
#include "platform/system/system.h"
#include "runtime/convert.h"
#include "runtime/strings.h"
#include "settings/common.h"
#include "settings/store.h"

namespace qip {

using runtime::Ref;
using runtime::Variant;

int32_t FirstIndexRow = 0;
int32_t FirstIndexColumn = 0;
int32_t LastIndexRow = 0;
int32_t LastIndexColumn = 0;

namespace {

constexpr const char* kStatusText = "Inserting Data.  Please wait.....";

// Runs one statement; a run-time error skips it.
template <class F>
void Skip(F&& statement) noexcept {
    try {
        statement();
    } catch (const runtime::Error&) {
    }
}

}  // namespace

std::string ColumnLetters(int32_t Column) {
    if (Column < 27) return runtime::Chr(static_cast<char32_t>(64 + Column));
    return runtime::Chr(static_cast<char32_t>(64 + (Column - 1) / 26)) +
           runtime::Chr(static_cast<char32_t>(65 + (Column - 1) % 26));
}

std::string ConvertToA1Address(Ref<excel::Application>& objExcel, const std::string& Location,
                               const Ref<excel::Range>& RelativeTo) {
    std::string location = Location;
    // R1C1 when it starts with a capital R and has a capital C in positions 3 to 10; so "R2"
    // is column R and "r3c2" is left to the host as it stands.
    if (runtime::Left(location, 1) == "R" && runtime::InStr(runtime::Mid(location, 3, 8), "C") > 0)
        location =
            objExcel->ConvertFormula(location, excel::xlR1C1, excel::xlA1, Variant::Missing(),
                                     RelativeTo ? Variant(RelativeTo) : Variant::Missing());
    return objExcel->Range(location)->Address();
}

std::string DataFormula(const std::string& feed, const std::string& indexAddress,
                        const std::string& field) {
    const std::string_view name = feed == "QIPZipCodeBasic" ? std::string_view("QIPZipCode") : feed;
    std::string text;
    text.reserve(name.size() + indexAddress.size() + field.size() + 6);
    text += '=';
    text += name;
    text += '(';
    text += indexAddress;
    text += ",\"";
    text += field;
    text += "\")";
    return text;
}

void AddMapHyperlink(Ref<excel::Application>& /*objExcel*/, const Ref<excel::Worksheet>& sheet,
                     const std::string& FormulaText, int32_t Row, int32_t Column) {
    try {
        int32_t open = runtime::InStr(FormulaText, "(");
        int32_t comma = runtime::InStr(FormulaText, ",");
        std::string indexAddress = runtime::Mid(FormulaText, open + 1, comma - open - 1);
        Variant value = sheet->Range(indexAddress)->Value();
        if (value.IsError()) return;  // an error value has no postal code
        std::string text = runtime::CStr(value);
        std::string code = NormalizePostalCode(text);
        std::string address, display;
        if (runtime::InStr(FormulaText, "Map - Google") > 0) {
            address = std::string(kGoogleMapsHost) + "/maps?f=q&hl=en&geocode=&q=" + code;
            display = "Google Map for " + code;
        } else if (runtime::InStr(FormulaText, "Map - MapQuest") > 0) {
            std::string path = runtime::IsNumeric(Variant(code))
                                   ? code
                                   : runtime::Mid(code, 1, 3) + runtime::Mid(code, 5, 3);
            address = std::string(kMapQuestHost) + "/maps/" + path;
            display = "MapQuest Map for " + code;
        } else {
            return;
        }
        sheet->Hyperlinks()->Add(sheet->Cells(Row, Column), address, Variant::Missing(),
                                 Variant::Missing(), Variant(display));
    } catch (const runtime::Error&) {
    }
}

void InsertDataFormulas(Ref<excel::Application>& objExcel, int32_t IndexCount, int32_t TopRow,
                        int32_t LeftColumn) {
    objExcel->SetEnableCancelKey(excel::xlErrorHandler);
    std::string bookName = objExcel->ActiveWorkbook()->Name();
    std::string sheetName = objExcel->ActiveSheet()->Name();

    bool keptDisplayStatusBar = objExcel->DisplayStatusBar();
    // The host's status bar and screen updating come back whatever happens below.
    struct Restore {
        Ref<excel::Application>& app;
        bool display;
        ~Restore() {
            Skip([&] { app->SetStatusBar(Variant(false)); });
            Skip([&] { app->SetDisplayStatusBar(display); });
            Skip([&] { app->SetScreenUpdating(true); });
        }
    } restore{objExcel, keptDisplayStatusBar};
    objExcel->SetDisplayStatusBar(true);
    objExcel->SetStatusBar(Variant(kStatusText));

    clsSettings& settings = GetDataSettings();
    int32_t fieldCount = settings.NumberOfFields();
    std::vector<std::string> fields = runtime::Split(settings.FieldList(), ",");
    bool columns = settings.IndexListOrientation() == "Columns";
    std::string feed = settings.DataFeed();

    // What every formula shares, made once: "=Feed(" before the index address and, per field,
    // the tail ,"Field") after it. A text holds "Map -" exactly when one of them does, since the
    // address is letters and digits alone.
    const std::string head =
        feed == "QIPZipCodeBasic" ? std::string("=QIPZipCode(") : "=" + feed + "(";
    const bool headHasMap = head.find("Map -") != std::string::npos;
    struct Entry {
        bool spacer = false, map = false;
        std::string tail;
    };
    std::vector<Entry> entries;
    // A field list shorter than its count fails before anything is written.
    if (IndexCount >= 1 && static_cast<int64_t>(fields.size()) < fieldCount)
        runtime::Raise(runtime::errSubscript);
    for (int32_t k = 0; k < fieldCount && static_cast<size_t>(k) < fields.size(); ++k) {
        const std::string& field = fields[static_cast<size_t>(k)];
        Entry& e = entries.emplace_back();
        e.spacer = field == "SPACER";
        if (e.spacer) continue;
        e.tail.reserve(field.size() + 4);
        e.tail += ",\"";
        e.tail += field;
        e.tail += "\")";
        e.map = headHasMap || e.tail.find("Map -") != std::string::npos;
    }
    const Variant bookKey(bookName), sheetKey(sheetName);
    std::string letters;
    int32_t lettersColumn = -1;

    for (int32_t j = 1; j <= IndexCount; ++j) {
        int32_t indexRow = columns ? FirstIndexRow + j - 1 : FirstIndexRow;
        int32_t indexColumn = columns ? FirstIndexColumn : FirstIndexColumn + j - 1;
        if (indexColumn != lettersColumn) {
            letters = ColumnLetters(indexColumn);
            lettersColumn = indexColumn;
        }
        char digits[16];
        const size_t digitCount = static_cast<size_t>(
            std::to_chars(digits, digits + sizeof digits, indexRow).ptr - digits);

        Ref<excel::Worksheet> sheet;
        Skip([&] { sheet = objExcel->Workbooks()->Item(bookKey)->Worksheets()->Item(sheetKey); });
        int32_t row = columns ? indexRow : TopRow;
        int32_t column = columns ? LeftColumn : indexColumn;
        for (const Entry& e : entries) {
            if (!e.spacer) {
                std::string text;
                text.reserve(head.size() + letters.size() + digitCount + e.tail.size());
                text += head;
                text += letters;
                text.append(digits, digitCount);
                text += e.tail;
                if (e.map) {
                    if (sheet) AddMapHyperlink(objExcel, sheet, text, row, column);
                } else {
                    // The text is not read again: it goes into the value as it is.
                    Skip([&] { sheet->Cells(row, column)->SetValue(Variant(std::move(text))); });
                }
            }
            if (columns)
                ++column;
            else
                ++row;
        }
        sys::DoEvents();
    }
}

}  // namespace qip
