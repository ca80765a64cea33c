// xlhost: the spreadsheet host from the command line. It registers the add-in libraries, loads
// the registered COM add-ins at start-up as the host does, evaluates formulas, or opens a CSV
// workbook, runs toolbar and cell-menu commands with a scripted user answering the dialogs,
// recalculates and prints or saves the sheet.
#include <dirent.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/output.h"
#include "host/script.h"
#include "host/workbook_run.h"
#include "platform/com/com.h"
#include "platform/excel/excel.h"
#include "platform/forms/forms.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/system/file_writes.h"
#include "runtime/convert.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/version.h"
#include "settings/common.h"

namespace {

using runtime::Variant;

// The help of each command: its usage lines, then what it does.
struct CommandHelp {
    const char* name;
    const char* text;
};

constexpr CommandHelp kCommands[] = {
    {"register",
     "  xlhost register [LIBRARY ...]\n"
     "      Registers the add-in libraries for the current user (their DllRegisterServer):\n"
     "      the ones given, or the add-in libraries that lie beside xlhost and the simulated\n"
     "      route planner (installed as its North American edition; QIP_ROUTE_PLANNER=EU,\n"
     "      NA,EU or NONE in the environment chooses other editions or none: NONE removes it).\n"},
    {"eval",
     "  xlhost eval [--json] [FORMULA ...]\n"
     "      Evaluates each formula (or one per line of standard input) on an empty sheet with\n"
     "      the add-ins loaded, and prints exactly one line per formula or input line: an\n"
     "      empty input line gives an empty line, a formula that cannot be evaluated gives\n"
     "      #ERROR! (its reason goes to standard error with its line number), and a line\n"
     "      break inside a text shows as \\n (\\r for a carriage return). With --json\n"
     "      each line is one JSON value: a number, a text, null for empty, {\"error\": \"#N/A\"}\n"
     "      for an error value (with \"message\" for #ERROR!), nested arrays (rows of cells)\n"
     "      for an array result.\n"},
    {"run",
     "  xlhost run WORKBOOK [ACTION ...] [--out OUT.csv|OUT.xlsx|-] [--formulas]\n"
     "      Opens the workbook (\"-\": reads it from standard input) on its active sheet,\n"
     "      performs the actions in order, recalculates and prints the active sheet as CSV (each\n"
     "      cell's text as it shows, or formulas with --formulas), or writes it to OUT.csv\n"
     "      (\"--out -\": CSV on standard output), or writes the whole workbook to OUT.xlsx.\n"
     "      WORKBOOK is told by its contents: a CSV text, or a workbook of a spreadsheet\n"
     "      program (.xlsx or .ods: every sheet with its values, formulas, formats, sizes,\n"
     "      merged cells, links and names). A CSV is read as a spreadsheet program's import\n"
     "      reads it: UTF-8, or Windows-1252 as a spreadsheet program on Windows saves it; its\n"
     "      separator (comma, semicolon or tab) found from the text; a field a number only when\n"
     "      it is a plain number, so 02138 becomes 2138, while a workbook's text cells stay\n"
     "      text. Anything else (binary data, a zip archive that is no workbook, an encrypted\n"
     "      workbook) fails the run.\n"
     "      The host evaluates calls of the add-ins' functions; a formula with an operator or a\n"
     "      function of the spreadsheet program stays as the workbook wrote it, with the value\n"
     "      it held, and the run names such formulas on standard error (for a CSV output, the\n"
     "      ones that show no value, or one older than cells the run changed or the host\n"
     "      computed anew as the book opened). A formula that\n"
     "      reads one that holds no value (a workbook written by a program that computes none)\n"
     "      is not computed either: it is kept without a value and named with the cell it\n"
     "      waits on, and an OUT.xlsx asks the program that opens it to compute both.\n"
     "      An OUT.xlsx gets the whole workbook in the spreadsheet file format that spreadsheet\n"
     "      programs open: values, formulas with the values the host computed (a program that\n"
     "      opens it shows them until it recalculates), formats, merged cells, sizes, hidden\n"
     "      rows and columns, hyperlinks, names, inserted pictures and the active sheet; what\n"
     "      the workbook held that it does not keep (charts, comments...) is named on standard\n"
     "      error first. A workbook read from an .xlsm may be written to OUT.xlsm, which keeps\n"
     "      its macros (an OUT.xlsx leaves them out and says so). An OUT of another kind, or a\n"
     "      second --out, is a usage error. A run\n"
     "      that fails prints no sheet and writes no OUT, and a file that cannot be written\n"
     "      fails the run: either way an earlier file of that name stays as it was. Options\n"
     "      may come before WORKBOOK.\n"
     "      An option's value may also follow it after \"=\": --out=OUT.xlsx.\n"
     "      Actions:\n"
     "        --select CELL            selects a cell or range (A1 reference or defined name);\n"
     "                                 SHEET!CELL activates that sheet first, a name with\n"
     "                                 blanks in quotes: \"'My ZIPs'!A2\". A name of one\n"
     "                                 sheet is SHEET!NAME (the workbook's NAME when SHEET\n"
     "                                 has none); a bare NAME is the active sheet's own,\n"
     "                                 else the workbook's or a table's (as Go To takes it)\n"
     "        --click CAPTION          clicks a toolbar button or cell-menu item; a path such as\n"
     "                                 \"QIPLarkspan Functions.../Insert QIPZipCode Data\" picks\n"
     "                                 one where captions repeat. A button shown by its face\n"
     "                                 alone is clicked by its tooltip, as \"xlhost menus\"\n"
     "                                 prints it (with or without the brackets): \"Application\n"
     "                                 Settings\", \"Product Website\", \"Repeat Last\n"
     "                                 QIPLarkspan Query\"\n"
     "        --set FORM.CONTROL=VALUE the user sets a control when FORM is shown (a text box's\n"
     "                                 text, a combo box's item, a check box's value, a list\n"
     "                                 view's items as comma-separated texts)\n"
     "        --press FORM.CONTROL     the user clicks a button when FORM is shown\n"
     "        --answer BUTTON          answers the next message box (OK, Cancel, Yes, No, Abort,\n"
     "                                 Retry, Ignore); a button that box does not have stops\n"
     "                                 the run there as a usage error\n"
     "        --snapshot FORM.CONTROL=FILE.png\n"
     "                                 saves a PNG picture of what the control (or, with\n"
     "                                 FORM=FILE.png, the form) shows at that step of FORM\n"
     "        --menu FORM.CONTROL=ITEM the user right-clicks a control when FORM is shown and\n"
     "                                 chooses ITEM (the text it shows) from the menu that\n"
     "                                 opens; FORM.CONTROL=ITEM=FILE.png also saves a PNG\n"
     "                                 picture of the menu with ITEM highlighted\n"
     "      Each form takes its own --set, --press, --menu and --snapshot steps in order,\n"
     "      whenever it is shown; message boxes take the answers in order.\n"
     "      A dialog left open at the end of its steps is cancelled; one shown with no step\n"
     "      left for it (such as the data update notice) is closed and named. Every message box\n"
     "      shown is printed to standard error with its title. A step that fails or is never\n"
     "      used (its form not shown, its control or list item not there) makes the run fail,\n"
     "      and so do a formula dialog whose OK did not write its formula (its own check refused\n"
     "      it, and no later OK went through) and a question (a message box with more than one\n"
     "      button) that no --answer was left for: it takes its default answer, as closing it\n"
     "      would, and is named. The run stops at the first failure: no later step runs.\n"},
    {"menus",
     "  xlhost menus\n"
     "      Starts the host with the add-ins loaded and prints the add-in's toolbar\n"
     "      \"QIPLarkspanToolbar\" and the cell menu as indented trees, one control a line:\n"
     "      its caption (a face-only button: its tooltip in brackets), then [disabled] and\n"
     "      [hidden] where they apply.\n"},
};

constexpr const char* kHelpAndVersion =
    "  xlhost help [COMMAND], xlhost [COMMAND] --help\n"
    "      Prints this help, or the help of one command.\n"
    "  xlhost --version\n"
    "      Prints the version.\n";

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 a command, formula, file, add-in or unanswered question failed,\n"
    "2 bad usage.\n";

// The help of one command, or of all when the name is empty; nothing for an unknown command.
std::optional<std::string> HelpText(const std::string& command) {
    std::string text = "Usage:\n";
    bool found = false;
    for (const CommandHelp& c : kCommands) {
        if (!command.empty() && command != c.name) continue;
        text += c.text;
        found = true;
    }
    if (!found) return std::nullopt;
    if (command.empty()) text += kHelpAndVersion;
    return text + "\n" + kExitCodes;
}

constexpr const char* kAddinsKey = "Software\\Microsoft\\Office\\Excel\\Addins";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string ExeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// The add-in libraries beside xlhost (lib<Name>.so with a name of the add-in deliverables) and
// the route planner they drive.
std::vector<std::string> AddInLibrariesBeside() {
    std::vector<std::string> out;
    std::string dir = ExeDir();
    for (const char* name : {"libQIPLarkspanCF.so", "libQIPLarkspan.so", "libqip_mappoint.so"}) {
        std::string path = dir + "/" + name;
        if (access(path.c_str(), R_OK) == 0) out.push_back(path);
    }
    return out;
}

// The route planner stand-in: what registering it does depends on QIP_ROUTE_PLANNER.
bool IsRoutePlanner(const std::string& library) {
    std::string name = library.substr(library.find_last_of('/') + 1);
    return name == "libqip_mappoint.so";
}

// Why a library's registration export failed, from its result and the registry writes that
// failed meanwhile.
std::string RegistrationFailure(com::HRESULT hr, int failedWritesBefore) {
    if (hr != com::SELFREG_E_CLASS) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        return std::string("its DllRegisterServer reported a failure (result ") + code + ")";
    }
    const win::FailedWrites failed = win::RegistryFailedWrites();
    std::string why = "the registry did not take its registration";
    if (failed.count > failedWritesBefore) why += " (" + failed.reason + ")";
    return why + "; nothing of it was registered";
}

int Register(const std::vector<std::string>& args) {
    std::vector<std::string> libs = args.empty() ? AddInLibrariesBeside() : args;
    if (libs.empty()) {
        std::cerr << "xlhost: no add-in library lies beside xlhost (" << ExeDir()
                  << "); nothing was registered.\n";
        return 1;
    }
    const char* planner = std::getenv("QIP_ROUTE_PLANNER");
    const bool noPlanner = planner && runtime::IEquals(planner, "NONE");
    int rc = 0;
    for (const std::string& lib : libs) {
        try {
            const int failedBefore = win::RegistryFailedWrites().count;
            com::HRESULT hr = com::RegisterServer(lib);
            if (hr != com::S_OK) {
                std::cerr << "xlhost: registering " << lib
                          << " failed: " << RegistrationFailure(hr, failedBefore) << ".\n";
                rc = 1;
                continue;
            }
            // With NONE the route planner's registration takes it away.
            if (noPlanner && IsRoutePlanner(lib))
                std::cout << "Removed the route planner " << lib << " (QIP_ROUTE_PLANNER=NONE)\n";
            else
                std::cout << "Registered " << lib << "\n";
        } catch (const runtime::Error& e) {
            std::cerr << "xlhost: cannot register " << lib << ": "
                      << (e.Number() == runtime::errOutOfMemory
                              ? "memory ran out while the library was loaded"
                              : e.Description())
                      << ".\n";
            rc = 1;
        }
    }
    return rc;
}

// ---- the host -----------------------------------------------------------------------------

// Starts the host with the registered add-ins loaded. An add-in that failed to load is reported
// and sets rc to 1; the host goes on with the others.
excel::Ref<excel::Application> StartHost(int& rc, bool* addInsMissing = nullptr) {
    // The worksheet functions answer without their data file as they would on a user's machine;
    // the user learns here what is missing and how to build it.
    const std::string data = qip::DefaultDatabasePath();
    if (access(data.c_str(), F_OK) != 0)
        std::cerr << "xlhost: the data file " << data << " is missing; \"qipdb sample --to "
                  << data.substr(0, data.find_last_of('/') + 1) << "\" builds it.\n";
    auto app = excel::Application::Create();
    bool none = win::RegSubKeys(win::HKEY_CURRENT_USER, kAddinsKey).empty();
    const std::string problem = win::RegistryFileProblem();
    const std::string damage = problem.empty() ? win::RegistryFileDamage() : "";
    if (!problem.empty())
        std::cerr << "xlhost: the registry cannot be used: " << problem
                  << "; no add-in can be loaded and no setting kept.\n";
    if (!damage.empty())
        std::cerr << "xlhost: the registry file " << damage
                  << "; they are kept as they stand, and what they hold is not used.\n";
    if (problem.empty() && none)
        std::cerr << "xlhost: no add-in is registered; run \"xlhost register\" to register them.\n";
    app->LoadCOMAddIns();
    for (const std::string& m : app->LoadMessages()) {
        std::cerr << "xlhost: " << m << "\n";
        rc = 1;
    }
    if (addInsMissing) *addInsMissing = none || !app->LoadMessages().empty();
    return app;
}

// Unloads the add-ins; one that fails to disconnect sets rc to 1.
void StopHost(const excel::Ref<excel::Application>& app, int& rc) {
    size_t before = app->LoadMessages().size();
    app->UnloadCOMAddIns();
    auto messages = app->LoadMessages();
    for (size_t i = before; i < messages.size(); ++i) {
        std::cerr << "xlhost: " << messages[i] << "\n";
        rc = 1;
    }
    if (std::string lost = host::LostRegistryWrites(); !lost.empty()) {
        std::cerr << "xlhost: " << lost << "\n";
        rc = 1;
    }
}

// A stream is only known to be written once it is flushed: a full disk shows there.
void CheckWritten(std::ostream& out, const std::string& what, int& rc) {
    errno = 0;
    out.flush();
    if (out) return;
    std::cerr << "xlhost: cannot write " << what;
    if (errno) std::cerr << ": " << std::strerror(errno);
    std::cerr << "\n";
    rc = 1;
}

// Button names of a message box's button group, as --answer takes them.
std::string ButtonNames(int32_t buttons) {
    switch (buttons & 7) {
        case forms::vbOKCancel:
            return "OK or Cancel";
        case forms::vbAbortRetryIgnore:
            return "Abort, Retry or Ignore";
        case forms::vbYesNoCancel:
            return "Yes, No or Cancel";
        case forms::vbYesNo:
            return "Yes or No";
        case forms::vbRetryCancel:
            return "Retry or Cancel";
        default:
            return "OK";
    }
}

// The first line of a box's prompt, which names it.
std::string FirstLine(const std::string& prompt) {
    return prompt.substr(0, prompt.find_first_of("\r\n"));
}

// How a run goes: its exit status, and whether it stopped before its end. A failed step stops
// it at once: the user does nothing more (steps and answers left are dropped, dialogs still open
// are cancelled, boxes take their default answers), and nothing after it is named.
struct RunState {
    int rc = 0;
    bool stopped = false;
    bool refused = false;  // an --answer named a button its box does not have: a usage error
    forms::ScriptedUser* user = nullptr;

    void Stop() {
        if (stopped) return;
        stopped = true;
        if (user) user->Abandon();
    }
    void Fail() {
        rc = 1;
        Stop();
    }
};

// The user of the host program: lenient (an unanswered box takes its default answer, a dialog
// left open is cancelled), and every message box is printed with its title. With a run's state
// and the count of the answers given, a question (more than one button) that finds none left is
// named and fails the run: a default answer nobody chose must not pass for success. An answer
// that names a button its box does not have stops the run there: the box takes the answer closing
// it gives, and the mistake is named as a usage error.
void PrintBoxes(forms::ScriptedUser& user, size_t answersGiven = 0, RunState* run = nullptr) {
    forms::SetAppTitle("QIPLarkspan");
    user.OnBox([answersGiven, run, boxes = size_t{0}](const forms::MsgBoxRecord& box) mutable {
        std::cerr << "[" << box.title << "] " << box.prompt << " -> "
                  << forms::AnswerName(box.answer) << "\n";
        if (!run || run->stopped) return;
        if (box.refused) {
            std::cerr << "xlhost: --answer " << forms::AnswerName(box.refused)
                      << " names no button of \"" << FirstLine(box.prompt) << "\" [" << box.title
                      << "], which takes " << ButtonNames(box.buttons)
                      << "; the run stopped there (see \"xlhost --help\")\n";
            run->refused = true;
            run->Stop();
            return;
        }
        if (++boxes <= answersGiven || (box.buttons & 7) == forms::vbOKOnly) return;
        std::cerr << "xlhost: the question \"" << FirstLine(box.prompt) << "\" [" << box.title
                  << "] had no --answer left and took its default, "
                  << forms::AnswerName(box.answer) << "; answer it with --answer "
                  << ButtonNames(box.buttons) << ".\n";
        run->Fail();
    });
}

// ---- output -------------------------------------------------------------------------------

// A text as a JSON string; bytes that are no UTF-8 become U+FFFD, so every line stays JSON.
std::string JsonString(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string NumberJson(double d) {
    if (!std::isfinite(d)) return "null";
    return runtime::GeneralText(d, 15);
}

std::string ScalarText(const Variant& v, bool json) {
    if (v.IsEmpty() || v.IsMissing() || v.IsNull()) return json ? "null" : "";
    if (v.IsError()) {
        std::string t = excel::ErrorText(v.ErrorCode());
        if (t.empty()) t = "#VALUE!";
        return json ? "{\"error\": " + JsonString(t) + "}" : t;
    }
    if (v.IsBool()) return v.Bool() ? (json ? "true" : "TRUE") : (json ? "false" : "FALSE");
    if (v.IsString()) return json ? JsonString(v.Str()) : v.Str();
    if (v.IsNumber() || v.IsDate()) {
        double d = v.IsDate() ? v.DateValue().serial : runtime::CDbl(v);
        return json ? NumberJson(d) : excel::FormatValue(Variant(d), "General");
    }
    return json ? "null" : "";
}

std::string ValueText(const Variant& v, bool json) {
    if (!v.IsArray()) return ScalarText(v, json);
    const runtime::Array& a = v.Arr();
    bool two = a.Dims() == 2;
    int rows = two ? a.UBound(1) - a.LBound(1) + 1 : 1;
    int cols = two ? a.UBound(2) - a.LBound(2) + 1 : (a.Dims() ? a.UBound(1) - a.LBound(1) + 1 : 0);
    std::string out = json ? "[" : "{";
    for (int i = 0; i < rows; ++i) {
        if (i) out += json ? "," : ";";
        if (json) out += "[";
        for (int j = 0; j < cols; ++j) {
            if (j) out += ",";
            const Variant& e = two ? a(a.LBound(1) + i, a.LBound(2) + j) : a(a.LBound(1) + j);
            if (!json && e.IsString())
                out += "\"" + runtime::Replace(e.Str(), "\"", "\"\"") + "\"";
            else
                out += ScalarText(e, json);
        }
        if (json) out += "]";
    }
    return out + (json ? "]" : "}");
}

// The names a formula calls as functions (a name followed by "("), texts and quoted sheet names
// skipped.
std::vector<std::string> FunctionNames(const std::string& formula) {
    std::vector<std::string> out;
    auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    for (size_t i = 0; i < formula.size();) {
        char c = formula[i];
        if (c == '"' || c == '\'') {
            size_t close = formula.find(c, i + 1);
            i = close == std::string::npos ? formula.size() : close + 1;
        } else if (nameChar(c)) {
            size_t start = i;
            while (i < formula.size() && nameChar(formula[i])) ++i;
            size_t next = formula.find_first_not_of(' ', i);
            if (next != std::string::npos && formula[next] == '(')
                out.push_back(formula.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return out;
}

// The first function the formula calls that no loaded add-in has ("" when none): the formula's
// #NAME? then comes from the host or its set-up, not from the formula.
std::string MissingFunction(excel::Application& app, const std::string& formula) {
    for (const std::string& name : FunctionNames(formula)) {
        excel::Ref<runtime::Object> object;
        std::shared_ptr<const runtime::MemberInfo> member;
        if (!app.AddIns()->FindFunction(name, object, member)) return name;
    }
    return "";
}

constexpr size_t kOutputBlock = 1 << 16;

// The heap for the large blocks that loads and tables grow by doubling: their blocks come from
// the heap and are used again rather than mapped afresh (every page of a fresh mapping faults
// once, which is most of what a short process costs), and the heap grows in steps of a few
// megabytes and is not given back while the run lasts. Room for a run's tables is made at once
// and backed by large pages where the system offers them: one fault for each 2 MB instead of one
// for each 4 KB page touched.
void KeepLargeBlocksInTheHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    constexpr uintptr_t kLargePage = 2 << 20;
    // 64 MB of address space (a page costs when it is first touched): a block of a quarter
    // and the pad beyond it, given back to the heap at once.
    constexpr int kRoom = 64 << 20;
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, kRoom / 4 * 3);
    void* volatile block = malloc(kRoom / 4);  // volatile: the pair is not optimised away
    free(block);
    mallopt(M_TOP_PAD, 4 << 20);
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t from = (before + kLargePage - 1) & ~(kLargePage - 1);
    constexpr auto kFailed = static_cast<uintptr_t>(-1);  // sbrk's answer when it cannot
    if (before != kFailed && after != kFailed && after > from)
        madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE);
}

int Eval(const std::vector<std::string>& args) {
    KeepLargeBlocksInTheHeap();
    bool json = false;
    std::vector<std::string_view> formulas;
    for (const std::string& a : args) {
        if (a == "--json")
            json = true;
        else if (a.size() > 2 && a.rfind("--", 0) == 0)
            throw UsageError("unknown option " + a + " for eval");
        else
            formulas.push_back(a);
    }
    // From standard input every line gives one output line, an empty one included, so that a
    // caller can pair inputs with outputs.
    const bool fromInput = formulas.empty();
    forms::ScriptedUser user({}, /*strict=*/false);
    PrintBoxes(user);
    int rc = 0;
    bool addInsMissing = false;
    auto app = StartHost(rc, &addInsMissing);
    app->Workbooks()->Add();
    // Line by line for a person at a terminal; otherwise written once at the end.
    const bool perLine = isatty(STDOUT_FILENO) == 1;
    std::string output;
    std::string f;
    // A line break inside a text would make two lines of one.
    auto oneLine = [](std::string_view t) {
        for (char c : t)
            if (c == '\r' || c == '\n') return false;
        return true;
    };
    auto emit = [&](std::string_view text) {
        if (perLine) {
            std::cout << text << "\n";
            std::cout.flush();
            return;
        }
        output += text;
        output += '\n';
        // Written in blocks: one buffer that stays in the cache, not one that grows with the
        // answers.
        if (output.size() >= kOutputBlock) {
            std::cout.write(output.data(), static_cast<std::streamsize>(output.size()));
            output.clear();
        }
    };
    size_t number = 0;  // of the formula or line
    auto evaluate = [&](std::string_view formula) {
        ++number;
        f.assign(formula);
        std::string text;
        if (f.find_first_not_of(' ') == std::string::npos) {  // blank, as Trim tells
            text = json ? "null" : "";
        } else {
            try {
                if (addInsMissing)
                    if (std::string name = MissingFunction(*app, f); !name.empty()) {
                        std::cerr << "xlhost: no loaded add-in has the function " << name << " of "
                                  << f << "; run \"xlhost register\" to register the add-ins.\n";
                        rc = 1;
                    }
                const Variant value = app->Evaluate(f);
                // #NAME? from a function no add-in has: the answer is the host's, not the
                // formula's.
                if (!addInsMissing && value.IsError() && value.ErrorCode() == excel::xlErrName)
                    if (std::string name = MissingFunction(*app, f); !name.empty()) {
                        std::cerr << "xlhost: " << (fromInput ? "line " : "formula ") << number
                                  << ": " << f << " gives #NAME?: this host does not evaluate the "
                                  << "function " << name
                                  << " (it evaluates the add-ins' functions only).\n";
                        rc = 1;
                    }
                // A text on one line, the common answer, is written as it is without a copy.
                if (!json && value.IsString() && oneLine(value.Str())) {
                    emit(value.Str());
                    return;
                }
                text = ValueText(value, json);
                if (!json && !oneLine(text))
                    text = runtime::Replace(runtime::Replace(text, "\r", "\\r"), "\n", "\\n");
            } catch (const runtime::Error& e) {
                // The failure keeps its place in the output; its reason goes to the error stream.
                std::cerr << "xlhost: " << (fromInput ? "line " : "formula ") << number
                          << ": cannot evaluate " << f << ": " << e.Description() << "\n";
                text =
                    json ? "{\"error\": \"#ERROR!\", \"message\": " + JsonString(e.Description()) +
                               "}"
                         : "#ERROR!";
                rc = 1;
            }
        }
        emit(text);
    };
    if (!fromInput) {
        for (std::string_view formula : formulas) evaluate(formula);
    } else {
        // Each line as soon as it is whole: the input is never held whole (its pages would be
        // fresh memory), and a person typing sees each answer after its line.
        std::string pending;
        char block[1 << 16];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                std::cerr << "xlhost: cannot read the standard input: " << std::strerror(errno)
                          << "\n";
                rc = 1;
                break;
            }
            if (n == 0) break;
            pending.append(block, static_cast<size_t>(n));
            size_t at = 0;
            for (size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
                std::string_view line = std::string_view(pending).substr(at, end - at);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                evaluate(line);
            }
            pending.erase(0, at);
        }
        // The text after the last line break, when there is any.
        if (!pending.empty()) {
            std::string_view line = pending;
            if (line.back() == '\r') line.remove_suffix(1);
            evaluate(line);
        }
    }
    std::cout.write(output.data(), static_cast<std::streamsize>(output.size()));
    CheckWritten(std::cout, "the standard output", rc);
    StopHost(app, rc);
    return rc;
}

// ---- menus --------------------------------------------------------------------------------

void PrintControls(const excel::Ref<excel::CommandBarControls>& controls, int depth) {
    for (int32_t i = 1; i <= controls->Count(); ++i) {
        auto control = controls->Item(i);
        std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << control->Caption();
        // A button shown by its face alone is named by its tooltip.
        if (control->Caption().empty()) std::cout << "(" << control->TooltipText() << ")";
        if (!control->Enabled()) std::cout << " [disabled]";
        if (!control->Visible()) std::cout << " [hidden]";
        std::cout << "\n";
        if (auto popup = control.As<excel::CommandBarPopup>())
            PrintControls(popup->Controls(), depth + 1);
    }
}

int Menus(const std::vector<std::string>& args) {
    if (!args.empty()) throw UsageError("menus takes no arguments");
    int rc = 0;
    auto app = StartHost(rc);
    for (const char* name : {"QIPLarkspanToolbar", "cell"}) {
        excel::Ref<excel::CommandBar> bar;
        try {
            bar = app->CommandBars()->Item(Variant(name));
        } catch (const runtime::Error&) {
            std::cerr << "xlhost: there is no command bar \"" << name << "\"\n";
            rc = 1;
            continue;
        }
        std::cout << bar->Name() << "\n";
        PrintControls(bar->Controls(), 1);
    }
    CheckWritten(std::cout, "the standard output", rc);
    StopHost(app, rc);
    return rc;
}

// ---- run ----------------------------------------------------------------------------------

// Steps left over mean the run did not go as the user wrote it: a form they name was never shown
// (or does not exist), or it closed before them. Each is named and fails the run.
void ReportUnusedSteps(const host::Script& script, const forms::ScriptedUser& user, int& rc) {
    std::vector<std::string> unshown;
    for (const auto& step : script.Steps()) {
        if (step.kind != host::Action::kSet && step.kind != host::Action::kPress &&
            step.kind != host::Action::kMenu && step.kind != host::Action::kSnapshot)
            continue;
        // FORM.CONTROL..., or FORM=FILE.png for a snapshot of the whole form.
        std::string form = step.argument.substr(0, step.argument.find_first_of(".="));
        auto same = [&](const std::string& n) { return runtime::IEquals(n, form); };
        if (std::none_of(user.Shown().begin(), user.Shown().end(), same) &&
            std::none_of(unshown.begin(), unshown.end(), same))
            unshown.push_back(form);
    }
    for (const std::string& form : unshown)
        std::cerr << "xlhost: the form " << form << " was never shown; its steps were not used.\n";
    if (user.PendingSteps() > 0) {
        if (unshown.empty())
            std::cerr << "xlhost: " << user.PendingSteps()
                      << " step(s) for dialogs were not used: their form closed before them.\n";
        rc = 1;
    }
    if (user.PendingAnswers() > 0) {
        std::cerr << "xlhost: " << user.PendingAnswers() << " answer(s) were not used.\n";
        rc = 1;
    }
}

int Run(const std::vector<std::string>& args) {
    KeepLargeBlocksInTheHeap();
    std::optional<std::string> workbook;
    host::Script script;
    std::string outPath;
    bool formulas = false;
    // Options and the workbook in any order, as other commands of this kind take them.
    for (size_t i = 0; i < args.size(); ++i) {
        // "--out=FILE" as "--out FILE", as GNU tools take it.
        std::string a = args[i];
        std::optional<std::string> joined;
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            joined = a.substr(eq + 1);
            a.resize(eq);
            if (a == "--formulas") throw UsageError("--formulas takes no value, not " + args[i]);
        }
        auto value = [&]() -> std::string {
            if (joined) return *joined;
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--out") {
            // A second --out would quietly take the first one's place.
            if (!outPath.empty())
                throw UsageError("run takes one --out, not both " + outPath + " and " + value());
            outPath = value();
            if (outPath != "-" && !host::IsOutputName(outPath))
                throw UsageError(
                    "--out takes a .csv or .xlsx file (or - for standard output), not " + outPath);
        } else if (a == "--formulas")
            formulas = true;
        else if (a == "--select")
            script.Add(host::Action::kSelect, value());
        else if (a == "--click")
            script.Add(host::Action::kClick, value());
        else if (a == "--set")
            script.Add(host::Action::kSet, value());
        else if (a == "--press")
            script.Add(host::Action::kPress, value());
        else if (a == "--answer")
            script.Add(host::Action::kAnswer, value());
        else if (a == "--snapshot")
            script.Add(host::Action::kSnapshot, value());
        else if (a == "--menu")
            script.Add(host::Action::kMenu, value());
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError("unknown argument " + args[i]);
        else if (workbook)
            throw UsageError("run takes one WORKBOOK, not both " + *workbook + " and " + a);
        else
            workbook = a;
    }
    if (!workbook) throw UsageError("run needs a WORKBOOK");
    // A macro book is written as one only from one, whose macros it keeps.
    if (host::IsMacroBookName(outPath) && !host::IsMacroBookName(*workbook))
        throw UsageError("--out takes an .xlsm file only for a workbook read from one, not " +
                         outPath + " for " + *workbook);

    RunState run;
    int& rc = run.rc;
    // A step that fails (no such control, no such list item, a value the control refuses) fails
    // the run and stops it.
    auto fail = [&run](const std::string& message) {
        std::cerr << "xlhost: " << message << "\n";
        run.Fail();
    };
    forms::ScriptedUser user(fail, /*strict=*/false);
    run.user = &user;
    PrintBoxes(user,
               static_cast<size_t>(std::count_if(
                   script.Steps().begin(), script.Steps().end(),
                   [](const host::Step& step) { return step.kind == host::Action::kAnswer; })),
               &run);
    // A form that comes up with nothing for the user to do in it (the data update notice) is
    // closed, and said.
    user.OnUnattendedForm([&run](const std::string& name, const std::string& caption) {
        if (run.stopped) return;
        std::cerr << "xlhost: the form " << name << " (\"" << caption
                  << "\") was shown with no step left for it and was closed with nothing done in "
                     "it; act in it with --set or --press "
                  << name << ".CONTROL.\n";
    });
    // A formula dialog's OK that failed hides the dialog without a word to the user.
    user.OnSilentError([&fail](forms::Form& form, const std::string& description) {
        fail("the formula of " + form.Name() + " was not written: " + description);
    });
    // A dialog's OK that leaves it open after a notice (a box with OK alone) was refused by the
    // dialog's own check: by form, the first line of that notice. Unless a later OK goes through,
    // the dialog is cancelled with nothing done, and the run fails. (An OK left open by the
    // user's answer to a question is the user's choice.)
    std::vector<std::pair<std::string, std::string>> refusedOk;
    auto pressOk = [&user, &fail, &refusedOk](forms::Form& form, const std::string& control) {
        forms::Control* c = form.FindControl(control);
        if (!c) return fail("the form " + form.Name() + " has no control " + control);
        const size_t boxes = user.Boxes().size();
        try {
            c->ScriptPress();
        } catch (const runtime::Error& e) {
            return fail("pressing " + form.Name() + "." + control + " failed: " + e.Description() +
                        " (" + std::to_string(e.Number()) + ")");
        }
        std::erase_if(refusedOk, [&](const auto& r) { return r.first == form.Name(); });
        if (!form.IsLoaded() || !form.Visible() || user.Boxes().size() == boxes) return;
        const forms::MsgBoxRecord& last = user.Boxes().back();
        if ((last.buttons & 7) == forms::vbOKOnly)
            refusedOk.emplace_back(form.Name(), "[" + last.title + "] " + FirstLine(last.prompt));
    };
    win::SetTestFontLetters(true);  // pictures are for people: letters, not the test font's boxes
    // The user's steps are queued before anything runs: each form takes its own steps, in order,
    // whenever it is shown, and message boxes take the answers in order. A malformed step fails
    // here, before the workbook is touched.
    for (const auto& step : script.Steps()) {
        if (step.kind == host::Action::kSelect || step.kind == host::Action::kClick) continue;
        const size_t dot = step.argument.find('.');
        if (step.kind == host::Action::kPress && dot != std::string::npos && dot > 0 &&
            runtime::IEquals(step.argument.substr(dot + 1), "cmdOK")) {
            user.On(step.argument.substr(0, dot))
                .Do([&pressOk, control = step.argument.substr(dot + 1)](forms::Form& form) {
                    pressOk(form, control);
                });
            continue;
        }
        try {
            forms::AddCommandLineStep(user, host::OptionName(step.kind), step.argument);
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
    }
    auto app = StartHost(rc);
    try {
        if (*workbook == "-") {
            host::OpenStandardInput(*app);
        } else {
            if (std::string why = host::WorkbookFileProblem(*workbook); !why.empty())
                excel::Fail(why);
            app->Workbooks()->Open(*workbook);
        }
    } catch (const runtime::Error& e) {
        std::cerr << "xlhost: cannot open " << (*workbook == "-" ? "the standard input" : *workbook)
                  << ": " << e.Description() << "\n";
        StopHost(app, rc);
        return 1;
    }
    for (const auto& step : script.Steps()) {
        if (app->QuitRequested() || run.stopped) break;
        try {
            switch (step.kind) {
                case host::Action::kSelect:
                    host::SelectReference(*app, step.argument);
                    break;
                case host::Action::kClick: {
                    auto bars = app->CommandBars();
                    auto control = bars->FindByPath(step.argument);
                    if (!control) {
                        fail("no toolbar button or menu item \"" + step.argument + "\"");
                        break;
                    }
                    if (!control->Enabled() || !control->Visible()) {
                        fail("\"" + step.argument + "\" is " +
                             (control->Visible() ? "disabled" : "hidden"));
                        break;
                    }
                    const size_t boxes = user.Boxes().size();
                    bars->Click(control);
                    // A message about the selected cell that holds no value is about its formula.
                    if (user.Boxes().size() > boxes)
                        if (std::string line = host::ValuelessSelectionLine(*app); !line.empty())
                            std::cerr << "xlhost: " << line << "\n";
                    // The dialogs it opened are closed now: an OK their check refused is final.
                    for (const auto& [form, why] : refusedOk)
                        fail(form + ".cmdOK was refused by the dialog's own check (\"" + why +
                             "\"), and the dialog was cancelled with nothing done.");
                    refusedOk.clear();
                    break;
                }
                case host::Action::kSet:
                case host::Action::kPress:
                case host::Action::kAnswer:
                case host::Action::kSnapshot:
                case host::Action::kMenu:
                    break;  // queued above
            }
        } catch (const runtime::Error& e) {
            fail(std::string(host::OptionName(step.kind)) + " " + step.argument +
                 " failed: " + e.Description());
        } catch (const std::exception& e) {
            fail(std::string(host::OptionName(step.kind)) + " " + step.argument +
                 " failed: " + e.what());
        }
    }
    if (!run.stopped) ReportUnusedSteps(script, user, rc);
    // What the steps wrote is calculated already; only formulas still waiting are left.
    app->CalculateDirtyCells();
    // The add-ins go before anything is written: a failure on the way out fails the run too, and
    // a run that fails leaves the output file as it was.
    StopHost(app, rc);
    if (run.refused) return 2;
    if (auto book = app->ActiveWorkbook()) {
        std::string lines[] = {
            host::UnevaluatedFormulasLine(*book),
            // A CSV shows the values kept formulas held; an .xlsx is computed again on opening.
            host::IsXlsxName(outPath) || formulas ? "" : host::StaleFormulasLine(*book),
            host::WaitingFormulasLine(*book)};
        for (const std::string& line : lines)
            if (!line.empty()) std::cerr << "xlhost: " << line << "\n";
    }
    // A failed run's sheet would pass for its result where the output is piped on: it prints
    // nothing but its failure.
    const bool toStandardOutput = outPath.empty() || outPath == "-";
    if (rc == 0 && toStandardOutput) {
        if (auto book = app->ActiveWorkbook())
            for (const std::string& line : host::NotKeptLines(*book, outPath))
                std::cerr << "xlhost: " << line << "\n";
        if (auto ws = app->ActiveSheet()) {
            std::string tooLarge = host::WriteCsv(*ws, formulas, [](std::string_view block) {
                std::cout.write(block.data(), static_cast<std::streamsize>(block.size()));
                return static_cast<bool>(std::cout);
            });
            if (!tooLarge.empty()) {
                std::cerr << "xlhost: cannot write the standard output: " << tooLarge << "\n";
                rc = 1;
            }
        }
        CheckWritten(std::cout, "the standard output", rc);
    } else if (rc != 0) {
        if (toStandardOutput)
            std::cerr << "xlhost: nothing was written to the standard output as the run failed.\n";
        else
            std::cerr << "xlhost: nothing was written to " << outPath
                      << " as the run failed; a file of that name stays as it was.\n";
    } else if (auto book = app->ActiveWorkbook()) {
        for (const std::string& line : host::NotKeptLines(*book, outPath))
            std::cerr << "xlhost: " << line << "\n";
        std::string leftOut;
        if (std::string why = host::SaveOutput(*book, outPath, formulas, leftOut); !why.empty()) {
            std::cerr << "xlhost: cannot write " << outPath << ": " << why << "\n";
            rc = 1;
        } else if (!leftOut.empty()) {
            std::cerr << "xlhost: not kept in " << outPath << ": " << leftOut << "\n";
        }
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    sys::HandleSignals("xlhost");
    std::vector<std::string> args(argv + 1, argv + argc);
    auto isHelp = [](const std::string& a) { return a == "--help" || a == "-h"; };
    try {
        if (args.empty()) throw UsageError("no command given");
        std::string cmd = args[0];
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (cmd == "--version") {
            if (!rest.empty()) throw UsageError("--version takes no arguments");
            std::cout << "xlhost " QIP_VERSION "\n";
            return 0;
        }
        if (cmd == "help" || isHelp(cmd)) {
            if (rest.size() > 1) throw UsageError(cmd + " takes at most one command");
            std::optional<std::string> text = HelpText(rest.empty() ? "" : rest[0]);
            if (!text) throw UsageError("no command " + rest[0] + " to help with");
            std::cout << *text;
            return 0;
        }
        if (cmd.empty() || !HelpText(cmd)) throw UsageError("unknown command " + cmd);
        if (std::any_of(rest.begin(), rest.end(), isHelp)) {
            std::cout << *HelpText(cmd);
            return 0;
        }
        if (cmd == "register") return Register(rest);
        if (cmd == "eval") return Eval(rest);
        if (cmd == "run") return Run(rest);
        return Menus(rest);
    } catch (const UsageError& e) {
        std::cerr << "xlhost: " << e.what() << " (see \"xlhost --help\")\n";
        return 2;
    } catch (const runtime::Error& e) {
        std::cerr << "xlhost: " << e.Description() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "xlhost: " << e.what() << "\n";
        return 1;
    }
}
