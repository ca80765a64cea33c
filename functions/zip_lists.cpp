// QIPFindZip and QIPZipList: the ZIP codes of a city, a state and/or a county.
#include <array>

#include "functions/common.h"
#include "functions/connect.h"
#include "functions/message_filter.h"
#include "functions/quick_sort.h"
#include "functions/shared_api.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

// Reads a field as text through base::Scramble, the same step the search values take before the
// query.
std::string PlainText(const runtime::Ref<ado::Recordset>& rs, const char* field) {
    return base::Scramble(runtime::CStr(rs->Fields(Variant(field))->Value()));
}

}  // namespace

// Joins with "|" the distinct ZIP codes that match the trimmed, scrambled city and state; any
// runtime::Error in the body comes back as an "Error: " text.
std::string Connect::QIPFindZip(std::string City, std::string& State) {
    runtime::Ref<ado::Recordset> rs;
    try {
        Begin(2, true, true);
        // Blankness is tested on the untrimmed arguments, so a city of spaces passes here and is
        // searched as an empty text.
        if (City.empty() || State.empty()) return "City and State Fields Can Not Be Blank";
        const std::string c = base::Scramble(runtime::Trim(City));
        const std::string s = base::Scramble(runtime::Trim(State));
        const runtime::Ref<ado::Connection>& conn = MainConnection();
        const std::string where =
            " WHERE (City = ? OR CityAliasName = ?) And (State = ? OR StateFullName = ?)";
        std::string sql = "SELECT Distinct ZipCode FROM QIPZipCodeData" + where;
        std::vector<Variant> values{Variant(c), Variant(c), Variant(s), Variant(s)};
        if (CanadaEnabled) {
            sql += " Union Select Distinct ZipCode From " + base::CanadaRef(CanadaPath) + where;
            // Placeholders are filled by position, so the second WHERE needs the same four values
            // again, in the same order.
            values.insert(values.end(), {Variant(c), Variant(c), Variant(s), Variant(s)});
        }
        rs = ado::OpenQuery(conn, sql, values);
        std::string text;
        if (rs->EndOfFile()) {
            text = "Zip Code for " + City + "," + State + " Not Found";
        } else {
            text = PlainText(rs, "ZipCode");
            // length follows runtime::Len of text. A code whose "|" and text would pass
            // kCellTextLimit ends the list, dropping it and all later rows whole. Text "12345"
            // plus a five-character code gives 5 + 1 + 5 = 11.
            int32_t length = runtime::Len(text);
            for (rs->MoveNext(); !rs->EndOfFile(); rs->MoveNext()) {
                std::string zip = PlainText(rs, "ZipCode");
                int32_t candidate = length + 1 + runtime::Len(zip);
                if (candidate > kCellTextLimit) break;
                text += "|" + zip;
                length = candidate;
            }
        }
        rs->Close();
        return text;
    } catch (const runtime::Error& e) {
        // rs is still empty when the failure came before OpenQuery; a failure while closing is
        // swallowed so the caller gets the first error's description.
        if (rs) {
            try {
                if (rs->State() == ado::adStateOpen) rs->Close();
            } catch (const runtime::Error&) {
            }
        }
        return "Error: " + Named(e).Description();
    }
}

// Returns the distinct records matching whichever of city, state and county are given, sorted by
// ZIP code. They come as one "|"-separated text when OutputType is 1, else as an array; ReturnZip
// 1 keeps only the ZIP.
Variant Connect::QIPZipList(std::string State, std::string& County, std::string& City,
                            int16_t OutputType, int16_t& ReturnZip) {
    try {
        Begin(1, true, true);
        if (State.empty() && County.empty() && City.empty())
            return Variant("City, State and County Fields Can Not All Be Blank");
        const runtime::Ref<ado::Connection>& conn = MainConnection();
        MessageFilterAway filterAway(SavedMessageFilter, CanadaEnabled);

        std::string where;
        std::vector<Variant> values;
        if (!City.empty()) {
            // Unlike QIPFindZip, the criteria here are scrambled untrimmed.
            const std::string c = base::Scramble(City);
            where = "(City = ? OR CityAliasName = ?)";
            values.insert(values.end(), {Variant(c), Variant(c)});
        }
        // Every clause ends with ")", so And is added only after an earlier clause. State and
        // county alone give "(State = ? OR StateFullName = ?) And (CountyName = ?)" with the
        // values s, s, county.
        if (!State.empty()) {
            const std::string s = base::Scramble(State);
            where += std::string(where.ends_with(")") ? " And " : "") +
                     "(State = ? OR StateFullName = ?)";
            values.insert(values.end(), {Variant(s), Variant(s)});
        }
        if (!County.empty()) {
            where += std::string(where.ends_with(")") ? " And " : "") + "(CountyName = ?)";
            values.emplace_back(base::Scramble(County));
        }
        const std::string columns = "SELECT Distinct ZipCode, City, State, CountyName FROM ";
        std::string sql = columns + "QIPZipCodeData WHERE " + where;
        if (CanadaEnabled) {
            sql += " Union " + columns + base::CanadaRef(CanadaPath) + " WHERE " + where;
            // The values are copied first because inserting a vector's own range into itself is
            // not allowed.
            std::vector<Variant> again = values;
            values.insert(values.end(), again.begin(), again.end());
        }
        runtime::Ref<ado::Recordset> rs = ado::OpenQuery(conn, sql, values);

        if (rs->EndOfFile()) {
            rs->Close();
            std::string text;
            if (!State.empty()) text = "Zip Code for State=" + State;
            if (!County.empty())
                text = text.empty() ? "Zip Code for County=" + County
                                    : text + ", County=" + County + ",";
            if (!City.empty())
                text = text.empty() ? "Zip Code for City=" + City : text + ", City=" + City + ",";
            return Variant(text + " Not Found");
        }

        // Records of ZIP code, city, state and county, sorted by ZIP code as QuickSortArray
        // sorts them (texts by character code).
        std::vector<std::array<std::string, 4>> list;
        list.reserve(1001);
        for (; !rs->EndOfFile(); rs->MoveNext())
            list.push_back({PlainText(rs, "ZipCode"), PlainText(rs, "City"), PlainText(rs, "State"),
                            PlainText(rs, "CountyName")});
        rs->Close();
        rs.reset();
        const int32_t n = static_cast<int32_t>(list.size());
        if (n > 1) {
            std::string pivot;
            auto key = [&](int32_t r) -> const std::string& {
                return r < 0 ? pivot : list[static_cast<size_t>(r)][0];
            };
            // The pivot is copied because swaps move records while it is in use; a negative index
            // compares against that copy, and each swap moves all four fields together.
            QuickSortRecords(
                0, n - 1, true, [&](int32_t r) { pivot = list[static_cast<size_t>(r)][0]; },
                [&](int32_t x, int32_t y) { return key(x) < key(y); },
                [&](int32_t i, int32_t j) {
                    std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(j)]);
                });
        }

        // Each record is prefixed with "|" and one more closes the text, so ZIPs A and B with
        // ReturnZip 1 give "|A|B|"; a text past the limit is refused whole.
        if (OutputType == 1) {
            std::string text;
            for (const auto& r : list) {
                text += "|" + r[0];
                if (ReturnZip != 1) text += "," + r[1] + "," + r[2] + "," + r[3];
            }
            text += "|";
            if (runtime::Len(text) > kCellTextLimit)
                return Variant(
                    "Too many Zip Codes returned to display in a cell, try a smaller List.");
            return Variant(text);
        }
        // At most kLastArrayRow + 1 rows are returned. A single record still gets two rows: n = 1
        // makes m 0, which is raised to 1, and row 1 is filled with "   #N/A".
        int32_t m = std::min(n - 1, kLastArrayRow);
        if (m == 0) m = 1;
        const int cols = ReturnZip == 1 ? 1 : 4;
        runtime::Array out(0, m, 0, cols - 1);
        for (int32_t i = 0; i <= std::min(n - 1, kLastArrayRow); ++i)
            for (int j = 0; j < cols; ++j) out(i, j) = Variant(list[static_cast<size_t>(i)][j]);
        if (n == 1)
            for (int j = 0; j < cols; ++j) out(1, j) = Variant("   #N/A");
        return Variant(std::move(out));
    } catch (const runtime::Error& e) {
        return Variant("Error: " + Named(e).Description());
    }
}

}  // namespace qip
