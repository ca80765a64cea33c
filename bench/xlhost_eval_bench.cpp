// Speed of `xlhost eval` as a whole process: 20,000 QIPZipCode formulas, one a line on standard
// input (start-up, loading both add-ins, every formula parsed, resolved and looked up, the answers
// written), per formula, beside its floor: a bare prepared SQLite lookup of the same field made
// by Python's own sqlite3 module on the file opened immutable (no lock taken per statement), in the
// same run. Every answer xlhost gives is compared with the database's.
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

using qipbench::ProcessRun;
using qipbench::RunProcess;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Setup {
    bool present = false;
    std::string dir, path;       // the temporary folder, the database
    std::string formulas, keys;  // files: the formulas, the codes as stored
    std::string expected;        // the answers, one a line, as the database gives them
    std::string one;             // a file of the first formula alone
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
        out.present = n == kFormulas &&
                      RunProcess({QIP_XLHOST, "register"}, "/dev/null", "/dev/null").status == 0;
        return out;
    }();
    return s;
}

// ratio: processor time (user and system) of the whole `xlhost eval` process per formula over
// the floor's processor time per lookup (floor_us; the goal is 1 or less). Each iteration runs
// both, so that they see the same machine. startup_ms: the same process with one formula.
void BM_XlhostEvalQIPZipCode20000(benchmark::State& state) {
    const Setup& s = TheSetup();
    if (!s.present) {
        state.SkipWithError(
            "sample database not found: build it with `qipdb sample --to "
            "$QIP_BENCH_DATA_HOME/QIPLarkspan`");
        return;
    }
    const std::string answers = s.dir + "/answers.txt", floorOut = s.dir + "/floor.txt";
    double cpu = 0, wall = 0, peak = 0, floorNs = 0;
    for (auto _ : state) {
        ProcessRun run = RunProcess({QIP_XLHOST, "eval"}, s.formulas, answers);
        if (run.status != 0) {
            state.SkipWithError("xlhost eval failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
        wall += run.wallSeconds;
        peak = std::max(peak, run.peakMB);
        ProcessRun py =
            RunProcess({"python3", s.dir + "/floor.py", s.path, s.keys}, "/dev/null", floorOut);
        int found = 0;
        double ns = 0;
        if (py.status != 0 || std::sscanf(ReadFile(floorOut).c_str(), "%d %lf", &found, &ns) != 2 ||
            found != kFormulas) {
            state.SkipWithError("the Python floor failed (python3 with its sqlite3 module)");
            return;
        }
        floorNs += ns;
    }
    if (ReadFile(answers) != s.expected) {
        state.SkipWithError("xlhost's answers differ from the database's");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    const double perFormulaUs = cpu / n / kFormulas * 1e6;
    state.counters["per_formula_us"] = perFormulaUs;
    state.counters["floor_us"] = floorNs / n / 1e3;
    state.counters["ratio"] = perFormulaUs / (floorNs / n / 1e3);
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["peak_MB"] = peak;
    ProcessRun one = RunProcess({QIP_XLHOST, "eval"}, s.one, answers);
    state.counters["startup_ms"] = one.cpuSeconds * 1e3;
}
BENCHMARK(BM_XlhostEvalQIPZipCode20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
