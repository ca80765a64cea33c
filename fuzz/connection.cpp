// The connection string and the queries of the data access layer, with the external-database
// table reference ("[MS Access;Database=PATH;pwd=PW].Table"), "TOP n", quoted texts and
// bracketed names: the first line opens a connection, the rest is a query on a small database.
// "%DATA%" stands for the folder of its files (the private home's name changes from run to run).
#include <algorithm>
#include <cctype>

#include "data/builder.h"
#include "fuzz/home.h"
#include "platform/ado/ado.h"

namespace {

const std::string kPassword = "pw";

std::string g_main, g_canada;
runtime::Ref<ado::Connection> g_connection;

// A query that joins more than a few tables, or holds a sub-query, may rightly take as long as
// the engine needs: such queries are no test of the translation.
bool Bounded(const std::string& query) {
    if (query.find('(') != std::string::npos) return false;
    std::string upper = query;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t sources = std::count(upper.begin(), upper.end(), ',');
    for (size_t at = 0; (at = upper.find("JOIN", at)) != std::string::npos; at += 4) ++sources;
    return sources <= 3;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto folder = fuzz::Home() / "data";
    auto plain = [](const std::string& s) { return s; };
    qip::db::Table zip{
        "QIPZipCodeData", {"ZipCode", "City"}, {{"10001", "NEW YORK"}, {"02138", "CAMBRIDGE"}}};
    qip::db::Table canada{
        "QIPCanadaData", {"PostalCode", "City"}, {{"K1A", "OTTAWA"}, {"T0A", std::nullopt}}};
    g_main = (folder / "QIPZipData.mdb").string();
    g_canada = (folder / "QIPZipDataCanada.mdb").string();
    qip::db::WriteDatabase(g_main, {zip}, kPassword, plain);
    qip::db::WriteDatabase(g_canada, {canada}, kPassword, plain);
    g_connection = runtime::Make<ado::Connection>();
    g_connection->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data source=" + g_main +
                       ";Jet OLEDB:Database Password=" + kPassword + ";");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = fuzz::Lines(data, size, 2);
    const std::string folder = (fuzz::Home() / "data").string();
    for (std::string& part : parts)
        for (size_t at = 0; (at = part.find("%DATA%", at)) != std::string::npos;
             at += folder.size())
            part.replace(at, 6, folder);
    try {
        auto c = runtime::Make<ado::Connection>();
        c->Open(parts[0]);
        c->Close();
    } catch (const runtime::Error&) {
    }
    if (parts.size() < 2 || !Bounded(parts[1])) return 0;
    try {
        auto rs = ado::OpenQuery(g_connection, parts[1], {runtime::Variant("10001")});
        for (int rows = 0; rows < 100 && !rs->EndOfFile(); ++rows) {
            for (int32_t f = 0; f < rs->Fields()->Count(); ++f)
                rs->Fields(runtime::Variant(f))->Value();
            rs->MoveNext();
        }
        rs->Close();
    } catch (const runtime::Error&) {
    }
    return 0;
}
