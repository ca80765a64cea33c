#pragma once
// The database builder: writes the database files that the system reads, from CSV sources
// (one file per table). Storage rules: every key and text value of a data table is stored
// scrambled; numbers are texts with "."; an empty value is the empty text ("no data"); the
// Settings table is stored plain; every file carries the password check of the data-access layer.
// All columns are texts that compare without regard to case.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qip::db {

// A value: a text, or Null (std::nullopt).
using Value = std::optional<std::string>;

struct Table {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;

    // Position of a column (without regard to case); -1 when absent.
    int Column(std::string_view column) const;
};

// One database file: its name ("QIPZipData.mdb") and its tables in order.
struct Database {
    std::string fileName;
    std::vector<Table> tables;

    Table* Find(std::string_view table);  // without regard to case; nullptr when absent
    const Table* Find(std::string_view table) const;
    void Remove(std::string_view table);
};

// The scramble the data tables are written with (ScrambleText).
using Scrambler = std::function<std::string(const std::string&)>;

// The file names of the three database files.
inline constexpr const char* kMainFile = "QIPZipData.mdb";
inline constexpr const char* kCanadaFile = "QIPZipDataCanada.mdb";
inline constexpr const char* kTractFile = "QIPTract.mdb";

// Reads a CSV file: the first record names the columns; fields may be quoted with '"' (a doubled
// quote inside stands for one); an unquoted field of exactly \N is Null. Throws
// std::runtime_error naming the file and line for a malformed file or a row of the wrong width.
Table ReadCsv(const std::filesystem::path& file, std::string tableName);
Table ParseCsv(std::string_view text, std::string tableName, const std::string& where = "");

// Reads a folder of sources: one subfolder per database file, named as the file without
// ".mdb" (QIPZipData, QIPZipDataCanada, QIPTract), holding one TABLE.csv per table.
std::vector<Database> ReadSources(const std::filesystem::path& folder);

// The table without which a database file is of no use ("QIPZipCodeData" for QIPZipData.mdb);
// nullptr for a file name of no known database.
const char* MainTable(std::string_view fileName);

// Writes one database file (replacing it whole, never leaving half a file behind): written under
// a temporary name, synced to the disk and then renamed into place, the journal of the file it
// replaces removed.
void WriteDatabase(const std::filesystem::path& file, const std::vector<Table>& tables,
                   const std::string& password, const Scrambler& scramble);

// Writes every database into folder (made when missing); returns the paths written. Refuses,
// before writing anything, a database without its main table.
std::vector<std::filesystem::path> WriteDatabases(const std::vector<Database>& databases,
                                                  const std::filesystem::path& folder,
                                                  const std::string& password,
                                                  const Scrambler& scramble);

// From now on an interrupt (SIGINT, SIGTERM, SIGHUP) removes the temporary file of a write in
// progress before the process ends as the signal has it.
void RemoveTemporaryFileOnInterrupt();

// The password the files are built with (the build setting QIP_DB_PASSWORD).
std::string BuildPassword();

}  // namespace qip::db
