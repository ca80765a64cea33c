// The package the in-place edit writes. Part of the workbook file module.
#include "platform/excel_files/edit_archive.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_input.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/zip_archive.h"

namespace excel {

bool EditArchive::Has(const std::string& part) const {
    return input_.Has(part);
}

std::string EditArchive::Read(const std::string& part) const {
    auto text = input_.Read(part, kMaxPartBytes);
    if (!text) throw NotEditable{"the part " + part + " cannot be read again"};
    // An XML part is edited in UTF-8, whatever its own encoding.
    if (IsXmlPartName(part)) {
        auto utf8 = XmlAsUtf8(std::move(*text));
        if (!utf8)
            throw NotEditable{"the part " + part + " is in an encoding the edit cannot read"};
        return std::move(*utf8);
    }
    return *text;
}

void EditArchive::Put(const std::string& part, Bytes bytes) {
    if (Has(part))
        Replace(part, std::move(bytes));
    else
        Add(part, std::move(bytes));
}

std::string EditArchive::FreeName(const std::string& stem, const std::string& extension) const {
    for (int n = 1;; ++n) {
        std::string name = stem + std::to_string(n) + extension;
        bool taken = Has(name);
        for (const auto& [added, bytes] : added_) taken = taken || added == name;
        if (!taken) return name;
    }
}

bool EditArchive::AddedAny(std::string_view suffix) const {
    for (const auto& [name, bytes] : added_)
        if (name.ends_with(suffix)) return true;
    return false;
}

std::set<std::string> EditArchive::Written() const {
    std::set<std::string> written;
    for (const auto& [name, bytes] : replaced_)
        if (bytes) written.insert(name);
    for (const auto& [name, bytes] : added_) written.insert(name);
    return written;
}

namespace {

// A part's pieces handed to the archive as it reads them, the writer's piece made a block at a
// time.
class PieceStream final : public ZipArchive::Stream {
  public:
    explicit PieceStream(const EditArchive::Bytes& bytes) : bytes_(bytes) {}
    const std::string& Error() const { return error_; }

    bool Open() override {
        piece_ = 0;
        block_.clear();
        at_ = 0;
        started_ = false;
        return true;
    }

    int64_t Read(char* buffer, size_t size) override {
        size_t n = 0;
        try {
            while (n < size) {
                if (at_ == block_.size() && !Fill()) break;
                const size_t k = std::min(size - n, block_.size() - at_);
                std::memcpy(buffer + n, block_.data() + at_, k);
                at_ += k;
                n += k;
            }
        } catch (const std::exception& e) {
            error_ = e.what();
            return -1;
        } catch (const NotEditable& e) {
            error_ = e.why;
            return -1;
        }
        return static_cast<int64_t>(n);
    }

    void Close() override { block_ = std::string(); }

  private:
    // The next bytes into block_; false at the part's end.
    bool Fill() {
        block_.clear();
        at_ = 0;
        while (block_.empty() && piece_ < bytes_.pieces.size()) {
            if (piece_ != bytes_.writerAt) {
                block_ = bytes_.pieces[piece_++];
                continue;
            }
            if (!started_) {
                bytes_.writer->Start();
                started_ = true;
            }
            if (!bytes_.writer->Next(block_)) ++piece_;
        }
        return !block_.empty();
    }

    const EditArchive::Bytes& bytes_;
    size_t piece_ = 0;
    std::string block_;  // made, not all handed on yet
    size_t at_ = 0;
    bool started_ = false;
    std::string error_;
};

}  // namespace

std::string EditArchive::Write(const std::string& path) {
    const ZipArchive in = ZipArchive::InMemory(bytes_);
    if (!in.Ok()) return in.Error();
    ZipArchive out = ZipArchive::Create(path);
    if (!out.Ok()) return out.Error();
    std::deque<PieceStream> streams;  // kept until the archive is closed
    // A part written anew is packed quickly: most of a changed sheet is the run's. Its time is
    // the package's, never the clock's, so that one run on one book gives the same bytes: a part
    // rewritten keeps the time of the entry it replaces, a new one takes the newest entry's.
    auto add = [&](const std::string& name, const Bytes& b, std::optional<time_t> mtime) {
        if (b.writer)
            out.Add(name, streams.emplace_back(b), {.fast = true, .mtime = mtime});
        else
            out.Add(name, std::vector<std::string_view>(b.pieces.begin(), b.pieces.end()),
                    {.fast = true, .mtime = mtime});
    };
    std::optional<time_t> newest;
    for (size_t i = 0, n = in.Count(); i < n; ++i)
        if (auto entry = in.Stat(i); entry && entry->mtime && (!newest || *entry->mtime > *newest))
            newest = entry->mtime;
    for (size_t i = 0, n = in.Count(); i < n && out.Error().empty(); ++i) {
        const auto name = in.NameAt(i);
        if (!name) continue;
        auto it = replaced_.find(*name);
        if (it == replaced_.end()) {
            out.AddCopy(in, i);  // checked when the package was read (PackageParts::CheckUnread)
        } else if (it->second) {
            const auto entry = in.Stat(i);
            add(*name, *it->second, entry && entry->mtime ? entry->mtime : newest);
        }
    }
    for (const auto& [name, bytes] : added_)
        if (out.Error().empty()) add(name, bytes, newest);
    std::string closed = out.Close();
    for (const PieceStream& s : streams)
        if (!s.Error().empty()) return s.Error();
    return closed;
}

}  // namespace excel
