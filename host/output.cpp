#include "host/output.h"

#include "platform/excel/xlsx.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "runtime/strings.h"

namespace host {

std::string SaveOutput(excel::Workbook& book, const std::string& path, bool formulas) {
    if (path.size() > 5 && runtime::IEquals(path.substr(path.size() - 5), ".xlsx")) {
        try {
            excel::SaveXlsx(book, path);
            return "";
        } catch (const runtime::Error& e) {
            return e.Description();
        }
    }
    auto sheet = book.ActiveSheet();
    return sys::ReplaceFileContents(path, sheet ? sheet->ToCsv(formulas) : "");
}

std::string LostRegistryWrites() {
    win::FailedWrites failed = win::RegistryFailedWrites();
    if (failed.count == 0) return "";
    return std::to_string(failed.count) + (failed.count == 1 ? " change" : " changes") +
           " to the registry could not be written (" + failed.reason +
           "): the settings they hold are lost.";
}

}  // namespace host
