// QIPFindZip and QIPZipList: the ZIP codes of a city, a state and/or a county.
#include "functions/connect.h"
#include "functions/message_filter.h"
#include "functions/quick_sort.h"
#include "functions/shared_api.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace qip {

using runtime::Variant;

namespace {

constexpr int32_t kCellTextLimit = 32767;
constexpr int32_t kLastArrayRow = 65000;

std::string PlainText(const com::Ref<ado::Recordset>& rs, const char* field) {
    return base::Scramble(runtime::CStr(rs->Fields(Variant(field))->Value()));
}

}  // namespace

std::string Connect::QIPFindZip(std::string City, std::string& State) {
    com::Ref<ado::Recordset> rs;
    try {
        Begin(2, true, true);
        if (City.empty() || State.empty()) return "City and State Fields Can Not Be Blank";
        const std::string c = base::Scramble(runtime::Trim(City));
        const std::string s = base::Scramble(runtime::Trim(State));
        const com::Ref<ado::Connection>& conn = MainConnection();
        const std::string where =
            " WHERE (City = ? OR CityAliasName = ?) And (State = ? OR StateFullName = ?)";
        std::string sql = "SELECT Distinct ZipCode FROM QIPZipCodeData" + where;
        std::vector<Variant> values{Variant(c), Variant(c), Variant(s), Variant(s)};
        if (CanadaEnabled) {
            sql += " Union Select Distinct ZipCode From " + base::CanadaRef(CanadaPath) + where;
            values.insert(values.end(), {Variant(c), Variant(c), Variant(s), Variant(s)});
        }
        rs = ado::OpenQuery(conn, sql, values);
        std::string text;
        if (rs->EndOfFile()) {
            text = "Zip Code for " + City + "," + State + " Not Found";
        } else {
            text = PlainText(rs, "ZipCode");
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
        if (rs) {
            try {
                if (rs->State() == ado::adStateOpen) rs->Close();
            } catch (const runtime::Error&) {
            }
        }
        return "Error: " + e.Description();
    }
}

Variant Connect::QIPZipList(std::string State, std::string& County, std::string& City,
                            int16_t OutputType, int16_t& ReturnZip) {
    try {
        Begin(1, true, true);
        if (State.empty() && County.empty() && City.empty())
            return Variant("City, State and County Fields Can Not All Be Blank");
        const com::Ref<ado::Connection>& conn = MainConnection();
        MessageFilterAway filterAway(SavedMessageFilter, CanadaEnabled);

        std::string where;
        std::vector<Variant> values;
        if (!City.empty()) {
            const std::string c = base::Scramble(City);
            where = "(City = ? OR CityAliasName = ?)";
            values.insert(values.end(), {Variant(c), Variant(c)});
        }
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
            std::vector<Variant> again = values;
            values.insert(values.end(), again.begin(), again.end());
        }
        com::Ref<ado::Recordset> rs = ado::OpenQuery(conn, sql, values);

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

        runtime::Array list(0, 3, 0, 1000);
        int32_t n = 0;
        for (; !rs->EndOfFile(); rs->MoveNext(), ++n) {
            if (n > list.UBound(2)) list.RedimPreserve(list.UBound(2) * 2);
            list(0, n) = Variant(PlainText(rs, "ZipCode"));
            list(1, n) = Variant(PlainText(rs, "City"));
            list(2, n) = Variant(PlainText(rs, "State"));
            list(3, n) = Variant(PlainText(rs, "CountyName"));
        }
        rs->Close();
        rs.reset();
        list.RedimPreserve(n - 1);
        if (n > 1) QuickSortArray(list, 0, n - 1, 0, true);

        if (OutputType == 1) {
            std::string text;
            for (int32_t i = 0; i < n; ++i) {
                text += "|" + list(0, i).Str();
                if (ReturnZip != 1)
                    text += "," + list(1, i).Str() + "," + list(2, i).Str() + "," +
                            list(3, i).Str();
            }
            text += "|";
            if (runtime::Len(text) > kCellTextLimit)
                return Variant("Too many Zip Codes returned to display in a cell, try a smaller List.");
            return Variant(text);
        }
        int32_t m = std::min(n - 1, kLastArrayRow);
        if (m == 0) m = 1;
        const int cols = ReturnZip == 1 ? 1 : 4;
        runtime::Array out(0, m, 0, cols - 1);
        for (int32_t i = 0; i <= std::min(n - 1, kLastArrayRow); ++i)
            for (int j = 0; j < cols; ++j) out(i, j) = list(j, i);
        if (n == 1)
            for (int j = 0; j < cols; ++j) out(1, j) = Variant("   #N/A");
        return Variant(std::move(out));
    } catch (const runtime::Error& e) {
        return Variant("Error: " + e.Description());
    }
}

}  // namespace qip
