#include "host/workbook_run.h"

#include <vector>

#include "host/output.h"
#include "platform/excel/book_reader.h"
#include "runtime/strings.h"

namespace host {

void SelectReference(excel::Application& app, const std::string& reference) {
    // The sheet part ends at the last "!" outside quotes.
    size_t bang = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] == '\'') quoted = !quoted;
        if (reference[i] == '!' && !quoted) bang = i;
    }
    auto book = app.ActiveWorkbook();
    if (bang == std::string::npos || !book) {
        app.Range(reference)->Select();
        return;
    }
    std::string name = reference.substr(0, bang);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
        name = runtime::Replace(name.substr(1, name.size() - 2), "''", "'");
    for (auto& sheet : book->SheetList())
        if (runtime::IEquals(sheet->Name(), name)) {
            sheet->Activate();
            sheet->Range(reference.substr(bang + 1))->Select();
            return;
        }
    excel::Fail("The workbook has no sheet \"" + name + "\".");
}

std::string UnevaluatedFormulasLine(excel::Workbook& book) {
    constexpr size_t kFew = 5;
    std::vector<std::string> first;
    const size_t count = excel::UnevaluatedFormulas(book, kFew, first);
    if (count == 0) return "";
    std::string cells;
    for (const std::string& cell : first) cells += (cells.empty() ? "" : ", ") + cell;
    if (count > first.size()) cells += " and " + std::to_string(count - first.size()) + " more";
    return std::to_string(count) + (count == 1 ? " formula was" : " formulas were") +
           " kept unevaluated as the workbook wrote them, with the values it held (this host "
           "evaluates calls of add-in functions only): " +
           cells;
}

std::string NotKeptLine(const excel::Workbook& book, const std::string& out) {
    // A CSV holds one sheet's texts: nobody looks there for the rest.
    if (!IsXlsxName(out)) return "";
    std::string unkept = excel::UnkeptText(book);
    return unkept.empty() ? "" : "not kept in " + out + ": " + unkept;
}

}  // namespace host
