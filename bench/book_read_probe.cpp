// Opens a workbook file in the host's process, for instruction counts: `book_read_probe WARM
// FILE` opens WARM (a small book, so that the file module is loaded and set up) and then FILE,
// with callgrind's instrumentation on for FILE alone when run under it (valgrind
// --instr-atstart=no). Exit status 0 when both opened, else 1 with the error on standard error.
#include <valgrind/callgrind.h>

#include <cstdio>

#include "platform/excel/excel.h"
#include "runtime/error.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: book_read_probe WARM FILE\n");
        return 2;
    }
    try {
        auto app = excel::Application::Create();
        app->Workbooks()->Open(argv[1]);
        CALLGRIND_START_INSTRUMENTATION;
        auto book = app->Workbooks()->Open(argv[2]);
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf("%d sheets\n", book->Worksheets()->Count());
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "%s\n", e.Description().c_str());
        return 1;
    }
    return 0;
}
