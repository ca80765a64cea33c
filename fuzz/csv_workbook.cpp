// The workbook reader (CSV, or an .xlsx or .ods package told by its contents): the input opened
// as a workbook, recalculated and written back.
#include "fuzz/home.h"
#include "platform/excel/excel.h"

namespace {
excel::Ref<excel::Application> g_app;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Home();
    g_app = excel::Application::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::Home() / "book.csv";
    fuzz::WriteFile(file, fuzz::Text(data, size));
    excel::Ref<excel::Workbook> book;
    try {
        book = g_app->Workbooks()->Open(file.string());
        g_app->Calculate();
        g_app->ActiveSheet()->ToCsv(false);
        g_app->ActiveSheet()->ToCsv(true);
    } catch (const runtime::Error&) {
    }
    if (book) book->Close();
    return 0;
}
