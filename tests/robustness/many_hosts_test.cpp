// Eight hosts at once against one registry and one data folder, running Get Data and the formula
// dialogs: each answers as it does alone, every setting one of them stored is there afterwards,
// and no temporary file is left. Registering the add-ins again beside hosts that are running.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "runtime/convert.h"
#include "settings/preferences.h"
#include "tests/fixtures/fixture_db.h"
#include "tests/fixtures/route_planner.h"
#include "tests/support/child_process.h"
#include "tests/support/release_run.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;

std::string At(const std::string& relative) {
    return (qiptest::Home() / relative).string();
}

// One user's run: the steps after "xlhost run BOOK", each with its own output file.
std::vector<std::vector<std::string>> Jobs() {
    auto getData = [](const std::string& cell, const std::string& fields) {
        return std::vector<std::string>{"--select", cell,
                                        "--click",  "QIPLarkspan",
                                        "--set",    "frmMain.ListView1=" + fields,
                                        "--press",  "frmMain.cmdAdd",
                                        "--press",  "frmMain.cmdOK"};
    };
    auto dialog = [](const std::string& item, const std::string& form,
                     std::vector<std::string> sets) {
        std::vector<std::string> steps{"--select", "B2", "--click",
                                       "QIPLarkspan Functions.../" + item};
        for (const std::string& s : sets) steps.insert(steps.end(), {"--set", form + "." + s});
        steps.insert(steps.end(), {"--press", form + ".cmdOK"});
        return steps;
    };
    std::vector<std::string> withSettings = {"--select", "A2",
                                             "--click",  "QIPLarkspan",
                                             "--press",  "frmMain.cmdSettings",
                                             "--set",    "frmMainSettings.chkUseFormatting=1",
                                             "--press",  "frmMainSettings.cmdOK"};
    auto rest = getData("A2", "City,State");
    withSettings.insert(withSettings.end(), rest.begin() + 4, rest.end());
    return {
        withSettings,
        getData("A2", "CountyName,Latitude,Longitude"),
        getData("A3", "State"),
        getData("A2", "Latitude"),
        dialog("Insert QIPDistance Function", "frmInsertZipCodeDistanceData",
               {"txtZipCode1=A2", "txtZipCode2=90210", "cmbDistanceIn=distance in kilometers"}),
        dialog("Insert QIPClosestZip Function", "frmInsertClosestZipData",
               {"txtZipCode1=60601", "txtZipCode2=A2:A4", "cmbDistanceIn=Distance in Kilometers"}),
        dialog(
            "Insert QIPZipList Function", "frmInsertZipList",
            {"cmbState=CALIFORNIA", "txtNumber=25", "cmbResultOut=Single String", "chkShowZip=1"}),
        dialog("Insert QIPDistance2WP Function", "frmInsertDistanceWPData",
               {"txtLatitude1=40.75", "txtLongitude1=-73.99", "txtLatitude2=34.09",
                "txtLongitude2=-118.41", "cmbDistanceIn=distance in nautical miles"}),
    };
}

std::vector<std::string> Command(size_t job) {
    std::vector<std::string> args{"run", At("book.csv")};
    auto steps = Jobs()[job];
    args.insert(args.end(), steps.begin(), steps.end());
    args.insert(args.end(), {"--out", At("out" + std::to_string(job) + ".csv")});
    return args;
}

// The string values of the registry: "KEY\NAME" -> value (keys below HKEY_CURRENT_USER).
std::map<std::string, std::string> Registry() {
    std::ifstream in(At("config/qip/registry.reg"));
    std::map<std::string, std::string> out;
    std::string key, line;
    const std::string root = "[HKEY_CURRENT_USER\\";
    while (std::getline(in, line)) {
        if (line.rfind("[", 0) == 0)
            key = line.rfind(root, 0) == 0 ? line.substr(root.size(), line.size() - root.size() - 1)
                                           : "";
        size_t eq = line.find("\"=\"");
        if (key.empty() || line.rfind("\"", 0) != 0 || eq == std::string::npos ||
            line.back() != '"')
            continue;
        out[key + "\\" + line.substr(1, eq - 1)] = line.substr(eq + 3, line.size() - eq - 4);
    }
    return out;
}

// Every file under the home.
std::set<std::string> FileNames() {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(qiptest::Home()))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), qiptest::Home()).string());
    return out;
}

void FreshRegistry() {
    fs::remove_all(At("config"));
    fs::create_directories(At("config"));
    ASSERT_EQ(qiptest::RunProcess(XLHOST, {"register"}, qiptest::ChildLimits{}).rc, 0);
}

TEST(ManyHosts, EightAtOnceLoseNothing) {
    qiptest::InstallFixtureDatabases("full");
    std::ofstream(At("book.csv")) << "ZIP,Value\n10001\n90210\n02138\n";
    const size_t jobs = Jobs().size();

    // Each job alone: its output and the settings it stores. A setting read before it was ever
    // stored is stored with its default; the job that changes it stores another value.
    FreshRegistry();
    const std::map<std::string, std::string> base = Registry();
    std::vector<std::string> alone(jobs);
    std::map<std::string, std::map<std::string, int>>
        written;  // setting -> value -> jobs storing it
    for (size_t j = 0; j < jobs; ++j) {
        FreshRegistry();
        qiptest::ProcessResult r = qiptest::RunProcess(XLHOST, Command(j), qiptest::ChildLimits{});
        ASSERT_EQ(r.rc, 0) << "job " << j << ": " << r.err;
        alone[j] = qiptest::ReadTextFile(At("out" + std::to_string(j) + ".csv"));
        for (const auto& [name, value] : Registry())
            if (!base.count(name)) ++written[name][value];
    }
    // Before the jobs every setting holds its default (or, for what the add-in stores by itself,
    // what every job stored); afterwards the value a job changed it to.
    std::map<std::string, std::string> defaults, expected;
    for (const auto& [name, values] : written) {
        const qip::PreferenceInfo* p = qip::FindPreference(name.substr(name.rfind('\\') + 1));
        std::string byDefault = values.begin()->first;
        if (p)
            byDefault = p->hasLocaleDefault ? runtime::CStr(runtime::Variant(p->localeDefault))
                                            : p->defaultText;
        defaults[name] = expected[name] = byDefault;
        for (const auto& [value, count] : values)
            if (value != byDefault) expected[name] = value;
    }
    size_t changed = 0;
    for (const auto& [name, value] : expected) changed += value != defaults[name];
    ASSERT_GE(changed, 8u) << "the jobs change settings";
    const std::set<std::string> filesAlone = FileNames();

    // All at once, on a registry that holds every setting.
    FreshRegistry();
    for (const auto& [name, value] : defaults) {
        size_t slash = name.rfind('\\');
        ASSERT_TRUE(win::RegWriteString(win::HKEY_CURRENT_USER, name.substr(0, slash),
                                        name.substr(slash + 1), value));
    }
    for (size_t j = 0; j < jobs; ++j) fs::remove(At("out" + std::to_string(j) + ".csv"));
    std::vector<qiptest::ProcessResult> results(jobs);
    std::vector<std::thread> threads;
    for (size_t j = 0; j < jobs; ++j)
        threads.emplace_back([&, j] {
            results[j] = qiptest::RunProcess(XLHOST, Command(j), qiptest::ChildLimits{});
        });
    for (auto& t : threads) t.join();

    for (size_t j = 0; j < jobs; ++j) {
        EXPECT_EQ(results[j].rc, 0) << "job " << j << ": " << results[j].err;
        EXPECT_EQ(qiptest::ReadTextFile(At("out" + std::to_string(j) + ".csv")), alone[j])
            << "job " << j;
    }
    const std::map<std::string, std::string> after = Registry();
    for (const auto& [name, value] : expected)
        EXPECT_EQ(after.count(name) ? after.at(name) : "(none)", value) << name;
    std::set<std::string> left = FileNames();
    for (const std::string& name : left)
        EXPECT_TRUE(filesAlone.count(name)) << "left behind: " << name;
}

// Registering rewrote the registry a value at a time, and the route planner's registration takes
// its earlier one away first: a host that read the registry between two of those writes found no
// route planner, and a registration that raced another to remove a key reported a failure.
TEST(ManyHosts, RegisteringBesideRunningHostsIsAllOrNothing) {
    QIP_IN_RELEASE_RUN_ONLY();  // 120 processes
    qiptest::InstallFixtureDatabases("full");
    const fs::path gazetteer = qiptest::Home() / "data/QIPLarkspan/Gazetteer";
    fs::create_directories(gazetteer);
    for (const char* file : {"places.csv", "addresses.csv"})
        fs::copy_file(qiptest::FixtureGazetteer() / file, gazetteer / file);
    FreshRegistry();
    const std::vector<std::string> route = {"eval", "--json",
                                            R"(=QIPRouteMP(0,0,"10001","02138"))"};
    const qiptest::ProcessResult alone = qiptest::RunProcess(XLHOST, route);
    ASSERT_EQ(alone.rc, 0) << alone.err;
    ASSERT_EQ(alone.out.find("Not Installed"), std::string::npos) << alone.out;

    constexpr int kRounds = 15, kEach = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<qiptest::ProcessResult> registered(kEach), evaluated(kEach);
        std::vector<std::thread> threads;
        for (int i = 0; i < kEach; ++i) {
            threads.emplace_back([&, i] {
                registered[i] = qiptest::RunProcess(XLHOST, {"register"}, qiptest::ChildLimits{});
            });
            threads.emplace_back([&, i] {
                evaluated[i] = qiptest::RunProcess(XLHOST, route, qiptest::ChildLimits{});
            });
        }
        for (auto& t : threads) t.join();
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(registered[i].rc, 0) << "round " << round << ": " << registered[i].err;
            EXPECT_EQ(evaluated[i].rc, 0) << "round " << round << ": " << evaluated[i].err;
            EXPECT_EQ(evaluated[i].out, alone.out) << "round " << round;
        }
        if (HasFailure()) return;
    }
}

}  // namespace
