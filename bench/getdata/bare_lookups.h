#pragma once
// The floor of a Get Data request's time: its lookups made bare.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <string>
#include <vector>

// Processor milliseconds of looking up each field of a comma-separated list (a trailing comma
// ends it) for each key, as stored in the ZIP table: one prepared statement a field on a file
// opened immutable (no lock taken per statement), each value read as text, with none of the
// layers above.
inline double BareLookupsMs(const std::string& path, const std::vector<std::string>& keys,
                            const std::string& fieldList) {
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    sqlite3* db = nullptr;
    std::string uri = "file:" + path + "?immutable=1";
    sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::vector<sqlite3_stmt*> fields;
    for (size_t at = 0, comma; (comma = fieldList.find(',', at)) != std::string::npos;
         at = comma + 1) {
        std::string sql = "SELECT [" + fieldList.substr(at, comma - at) +
                          "] FROM QIPZipCodeData WHERE ZipCode = ?";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        fields.push_back(st);
    }
    const double start = cpuMs();
    size_t found = 0;
    for (const std::string& key : keys)
        for (sqlite3_stmt* st : fields) {
            sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) {
                std::string text(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                found += !text.empty();
            }
            sqlite3_reset(st);
        }
    const double ms = cpuMs() - start;
    benchmark::DoNotOptimize(found);
    for (sqlite3_stmt* st : fields) sqlite3_finalize(st);
    sqlite3_close(db);
    return ms;
}
