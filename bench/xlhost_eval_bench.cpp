// Speed of `xlhost eval` as a whole process.
//
// 20,000 QIPZipCode formulas, one a line on standard input (start-up, loading both add-ins, every
// formula parsed, resolved and looked up, the answers written), beside two kinds of floor, each
// in the same run:
// - per formula: a bare prepared SQLite lookup of the same field made by Python's own sqlite3
//   module on the file opened immutable (no lock taken per statement), timed in its warm loop;
// - whole process: the same formulas through a whole program that only reads them, looks each up
//   and writes the same answers, in C++ (xlhost_eval_floor) and in Python.
// Every answer xlhost and the whole-process floors give is compared with the database's.
//
// The first QIPRadius of a process: one radius formula run as a whole process, less one
// QIPZipCode formula (start-up, the add-ins and the connection, which both take).
//
// The sample database comes from `qipdb sample --to DATA_HOME/QIPLarkspan`. The benchmark reads
// it from $QIP_BENCH_DATA_HOME/QIPLarkspan/ (else the user's own data home) and skips when it is
// not there. Registry, formulas and answers go to a temporary folder of its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_run.h"
#include "settings/common.h"

namespace {

constexpr int kFormulas = 20000;

// The floor: one round of lookups after a warm-up round, in processor time, printed as the count
// found and the nanoseconds a lookup.
constexpr const char* kFloorScript = R"(import sqlite3, sys, time, urllib.parse
db = sqlite3.connect('file:' + urllib.parse.quote(sys.argv[1]) + '?immutable=1', uri=True)
with open(sys.argv[2]) as f:
    keys = f.read().split('\n')[:-1]
sql = 'SELECT [City] FROM QIPZipCodeData WHERE ZipCode = ?'
cur = db.cursor()
def lookups():
    found = 0
    for key in keys:
        row = cur.execute(sql, (key,)).fetchone()
        found += row is not None and row[0] is not None
    return found
lookups()
start = time.process_time()
found = lookups()
print(found, (time.process_time() - start) / len(keys) * 1e9)
)";

// The whole-process floor in Python: the formulas from standard input, the answers to standard
// output, as xlhost_eval_floor does.
constexpr const char* kProcessFloorScript = R"(import sqlite3, sys, urllib.parse
db = sqlite3.connect('file:' + urllib.parse.quote(sys.argv[1]) + '?immutable=1', uri=True)
cur = db.cursor()
def swapped(s):
    h = len(s) // 2
    o = h + len(s) % 2
    return s[o:] + s[h:o] + s[:h]
out = []
for line in sys.stdin.read().split('\n')[:-1]:
    parts = line.split('"')
    value = ''
    if len(parts) >= 5:
        sql = 'SELECT [' + parts[3] + '] FROM QIPZipCodeData WHERE ZipCode = ?'
        row = cur.execute(sql, (swapped(parts[1]),)).fetchone()
        if row is not None and row[0] is not None:
            value = swapped(row[0])
    out.append(value + '\n')
sys.stdout.write(''.join(out))
)";

using qipbench::Median;
using qipbench::ProcessRun;
using qipbench::ReadFile;
using qipbench::RunProcess;

struct Setup {
    bool present = false;
    std::string dir, path;       // the temporary folder, the database
    std::string formulas, keys;  // files: the formulas, the codes as stored
    std::string expected;        // the answers, one a line, as the database gives them
    std::string one;             // a file of the first formula alone
    std::string radius;          // a file of one QIPRadius formula
    std::string python;          // the interpreter python3 runs (past any launcher of it)
};

const Setup& TheSetup() {
    static const Setup s = [] {
        Setup out;
        if (const char* home = getenv("QIP_BENCH_DATA_HOME")) setenv("XDG_DATA_HOME", home, 1);
        char dir[] = "/tmp/xlhost_eval_bench_XXXXXX";
        if (!mkdtemp(dir)) return out;
        out.dir = dir;
        setenv("XDG_CONFIG_HOME", dir, 1);
        out.path = qip::DefaultDatabasePath();
        if (!std::filesystem::exists(out.path)) return out;
        out.formulas = out.dir + "/formulas.txt";
        out.keys = out.dir + "/keys.txt";
        out.one = out.dir + "/one.txt";
        out.radius = out.dir + "/radius.txt";
        std::ofstream(out.radius) << "=QIPRadius(\"10001\",25,\"\",1)\n";
        std::ofstream formulas(out.formulas), keys(out.keys), one(out.one);
        sqlite3* db = nullptr;
        sqlite3_open_v2(out.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        // Each code's first row, as a keyed lookup finds it.
        sqlite3_prepare_v2(db,
                           "SELECT ZipCode, City FROM QIPZipCodeData WHERE rowid IN "
                           "(SELECT min(rowid) FROM QIPZipCodeData GROUP BY ZipCode) "
                           "ORDER BY rowid",
                           -1, &st, nullptr);
        int n = 0;
        while (n < kFormulas && sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            const std::string stored = text(0), zip = qip::ScrambleText(stored);
            std::string city = qip::ScrambleText(text(1));
            const bool digits = zip.size() == 5 && std::all_of(zip.begin(), zip.end(), [](char c) {
                                    return c >= '0' && c <= '9';
                                });
            // Plain codes and plain cities only, so that the answer is the stored text as it is.
            if (!digits || city.empty() || city.front() == ' ' || city.back() == ' ' ||
                city.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ .'-") != std::string::npos)
                continue;
            const std::string formula = "=QIPZipCode(\"" + zip + "\",\"City\")\n";
            formulas << formula;
            if (n == 0) one << formula;
            keys << stored << "\n";
            out.expected += city + "\n";
            ++n;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        formulas.close();
        keys.close();
        one.close();
        std::ofstream(out.dir + "/floor.py") << kFloorScript;
        std::ofstream(out.dir + "/floor_process.py") << kProcessFloorScript;
        // A launcher in front of python3 (a version manager's shim) would be timed with it.
        const std::string where = out.dir + "/python.txt";
        if (RunProcess({"python3", "-c", "import sys; print(sys.executable)"}, "/dev/null", where)
                .status == 0) {
            const std::string printed = ReadFile(where);
            out.python = printed.substr(0, printed.find('\n'));
        }
        if (out.python.empty()) out.python = "python3";
        out.present = n == kFormulas &&
                      RunProcess({QIP_XLHOST, "register"}, "/dev/null", "/dev/null").status == 0;
        return out;
    }();
    return s;
}

bool Missing(benchmark::State& state, const Setup& s) {
    if (s.present) return false;
    state.SkipWithError(
        "sample database not found: build it with `qipdb sample --to "
        "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
    return true;
}

// ratio: processor time (user and system) of the whole `xlhost eval` process per formula over
// the Python floor's processor time per lookup in its warm loop (floor_us; the goal is 1 or
// less). process_ratio_cpp and process_ratio_py: the whole process over the whole-process floor
// in C++ and in Python (floor_cpp_ms, floor_py_ms), medians of the runs. Each iteration runs all
// of them, so that they see the same machine. startup_ms: the same process with one formula.
void BM_XlhostEvalQIPZipCode20000(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (Missing(state, s)) return;
    const std::string answers = s.dir + "/answers.txt", floorOut = s.dir + "/floor.txt",
                      cppAnswers = s.dir + "/answers_cpp.txt",
                      pyAnswers = s.dir + "/answers_py.txt";
    double wall = 0, peak = 0, floorNs = 0;
    std::vector<double> cpu, cppFloor, pyFloor;
    for (auto _ : state) {
        ProcessRun run = RunProcess({QIP_XLHOST, "eval"}, s.formulas, answers);
        if (run.status != 0) {
            state.SkipWithError("xlhost eval failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        cpu.push_back(run.cpuSeconds);
        wall += run.wallSeconds;
        peak = std::max(peak, run.peakMB);
        ProcessRun py =
            RunProcess({s.python, s.dir + "/floor.py", s.path, s.keys}, "/dev/null", floorOut);
        int found = 0;
        double ns = 0;
        if (py.status != 0 || std::sscanf(ReadFile(floorOut).c_str(), "%d %lf", &found, &ns) != 2 ||
            found != kFormulas) {
            state.SkipWithError("the Python floor failed (python3 with its sqlite3 module)");
            return;
        }
        floorNs += ns;
        ProcessRun cppRun = RunProcess({QIP_EVAL_FLOOR, s.path}, s.formulas, cppAnswers);
        ProcessRun pyRun =
            RunProcess({s.python, s.dir + "/floor_process.py", s.path}, s.formulas, pyAnswers);
        if (cppRun.status != 0 || pyRun.status != 0) {
            state.SkipWithError("a whole-process floor failed");
            return;
        }
        cppFloor.push_back(cppRun.cpuSeconds);
        pyFloor.push_back(pyRun.cpuSeconds);
    }
    if (ReadFile(answers) != s.expected) {
        state.SkipWithError("xlhost's answers differ from the database's");
        return;
    }
    if (ReadFile(cppAnswers) != s.expected || ReadFile(pyAnswers) != s.expected) {
        state.SkipWithError("a whole-process floor's answers differ from the database's");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    double total = 0;
    for (double c : cpu) total += c;
    const double perFormulaUs = total / n / kFormulas * 1e6;
    state.counters["per_formula_us"] = perFormulaUs;
    state.counters["floor_us"] = floorNs / n / 1e3;
    state.counters["ratio"] = perFormulaUs / (floorNs / n / 1e3);
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["peak_MB"] = peak;
    state.counters["process_ms"] = Median(cpu) * 1e3;
    state.counters["floor_cpp_ms"] = Median(cppFloor) * 1e3;
    state.counters["floor_py_ms"] = Median(pyFloor) * 1e3;
    state.counters["process_ratio_cpp"] = Median(cpu) / Median(cppFloor);
    state.counters["process_ratio_py"] = Median(cpu) / Median(pyFloor);
    ProcessRun one = RunProcess({QIP_XLHOST, "eval"}, s.one, answers);
    state.counters["startup_ms"] = one.cpuSeconds * 1e3;
}
BENCHMARK(BM_XlhostEvalQIPZipCode20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The first QIPRadius of a process (10001, 25 miles, the text form): processor time of a whole
// `xlhost eval` of that one formula less that of one QIPZipCode formula, run in turn, the median
// of the differences (first_radius_ms; wall_ms the same of wall times). ratio: over the limit of
// 40 ms (the goal is 1 or less). Each run's answer is checked.
void BM_XlhostFirstQIPRadius(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (Missing(state, s)) return;
    const std::string answer = s.dir + "/radius_answer.txt", lookup = s.dir + "/one_answer.txt";
    std::vector<double> cpu, wall;
    std::string first;
    for (auto _ : state) {
        ProcessRun one = RunProcess({QIP_XLHOST, "eval"}, s.one, lookup);
        ProcessRun radius = RunProcess({QIP_XLHOST, "eval"}, s.radius, answer);
        const std::string text = ReadFile(answer);
        if (one.status != 0 || radius.status != 0 || ReadFile(lookup).empty() ||
            text.rfind("|10001,0|", 0) != 0 || text.size() < 50 || text.back() != '\n' ||
            (!first.empty() && text != first)) {
            state.SkipWithError(("xlhost eval of the radius failed or changed: " + text).c_str());
            return;
        }
        first = text;
        state.SetIterationTime(std::max(0.0, radius.wallSeconds - one.wallSeconds));
        cpu.push_back(radius.cpuSeconds - one.cpuSeconds);
        wall.push_back(radius.wallSeconds - one.wallSeconds);
    }
    state.counters["first_radius_ms"] = Median(cpu) * 1e3;
    state.counters["wall_ms"] = Median(wall) * 1e3;
    state.counters["limit_ms"] = 40;
    state.counters["ratio"] = Median(cpu) * 1e3 / 40;
    state.counters["codes_found"] =
        static_cast<double>(std::count(first.begin(), first.end(), '|') - 1);
}
BENCHMARK(BM_XlhostFirstQIPRadius)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

BENCHMARK_MAIN();
