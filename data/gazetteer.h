#pragma once
// The route planner stand-in's gazetteer: places.csv and addresses.csv (format in
// platform/mappoint/README.md), built from the same sample data as the sample database so that
// its distances agree with the worksheet functions', plus small tables of street addresses and
// European places.
#include <filesystem>
#include <string>
#include <vector>

#include "data/builder.h"
#include "data/sample.h"

namespace qip::db {

// The folder of the gazetteer beside the database files of `dataFolder`.
std::filesystem::path GazetteerFolder(const std::filesystem::path& dataFolder);

// The gazetteer's places.csv of the sample: every ZIP code of the main database's
// QIPZipCodeData, every Canadian code of the package, and the European places.
std::string SamplePlacesCsv(const Database& sample, const std::vector<SampleCanadaCode>& canada);
// The addresses.csv: the small table of street addresses.
std::string SampleAddressesCsv();

// Writes both files into folder (made when missing), each replaced whole; returns their paths.
std::vector<std::filesystem::path> WriteGazetteer(const std::filesystem::path& folder,
                                                  const std::string& placesCsv,
                                                  const std::string& addressesCsv);

}  // namespace qip::db
