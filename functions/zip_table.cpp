#include "functions/zip_table.h"

#include "functions/shared_api.h"
#include "runtime/strings.h"

namespace qip {

namespace {
constexpr uint32_t kNull = uint32_t{1} << 31;
}

void ZipTable::Clear() {
    serial_ = 0;
    columns_.clear();
    rowOfKey_ = {};
    ends_ = {};
    text_ = {};
}

bool ZipTable::Load(const runtime::Ref<ado::Connection>& connection, const std::string& table,
                    const std::string& keyColumn) {
    Clear();
    int32_t key = -1;
    bool sound = true;
    std::string plain;
    try {
        ado::ScanQuery(connection, "SELECT * FROM " + table, [&](const ado::ScanRow& row) {
            if (!sound) return;
            const int32_t n = row.Count();
            if (columns_.empty()) {
                for (int32_t c = 0; c < n; ++c) {
                    columns_.emplace_back(row.Name(c));
                    if (runtime::IEquals(columns_.back(), keyColumn)) key = c;
                }
                sound = key >= 0;
                if (!sound) return;
            }
            if (row.KindOf(key) != ado::ScanRow::kText) {
                sound = row.KindOf(key) == ado::ScanRow::kNull;  // no key finds a Null code
                return;
            }
            // Only the first row of a code answers its lookups.
            auto [at, added] = rowOfKey_.try_emplace(ado::NoCaseKey(row.Text(key)),
                                                     static_cast<uint32_t>(rowOfKey_.size()));
            if (!added) return;
            for (int32_t c = 0; c < n; ++c) {
                switch (row.KindOf(c)) {
                    case ado::ScanRow::kNull:
                        ends_.push_back(static_cast<uint32_t>(text_.size()) | kNull);
                        break;
                    case ado::ScanRow::kText:
                        plain = base::Scramble(std::string(row.Text(c)));
                        text_ += plain;
                        ends_.push_back(static_cast<uint32_t>(text_.size()));
                        break;
                    case ado::ScanRow::kOther:
                        sound = false;
                        return;
                }
            }
            if (text_.size() >= kNull) sound = false;
        });
    } catch (...) {
        Clear();
        throw;
    }
    if (!sound || columns_.empty()) {
        Clear();
        return false;
    }
    text_.shrink_to_fit();
    ends_.shrink_to_fit();
    serial_ = connection->OpenSerial();
    return true;
}

int32_t ZipTable::ColumnOf(const std::string& column) const {
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c] == column) return static_cast<int32_t>(c);
    return -1;
}

ZipTable::Found ZipTable::Find(const std::string& scrambledKey, int32_t column) const {
    Found out;
    auto it = rowOfKey_.find(ado::NoCaseKey(scrambledKey));
    if (it == rowOfKey_.end() || column < 0) return out;
    out.row = true;
    const size_t at = size_t{it->second} * columns_.size() + static_cast<size_t>(column);
    const uint32_t end = ends_[at];
    if (end & kNull) {
        out.null = true;
        return out;
    }
    const uint32_t begin = at == 0 ? 0 : ends_[at - 1] & ~kNull;
    out.text = std::string_view(text_).substr(begin, end - begin);
    return out;
}

}  // namespace qip
