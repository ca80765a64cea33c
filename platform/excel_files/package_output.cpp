// The package the in-place edit writes. Part of the workbook file module.
#include "platform/excel_files/package_output.h"

#include <zip.h>

#include <deque>

#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/package_parts.h"

namespace excel {

std::string PackageOutput::Bytes::Joined() const {
    std::string out;
    for (const std::string& p : pieces) out += p;
    return out;
}

bool PackageOutput::Has(const std::string& part) const {
    return input_.Has(part);
}

std::string PackageOutput::Read(const std::string& part) const {
    auto text = input_.Read(part, kMaxPartBytes);
    if (!text) throw NotEditable{"the part " + part + " cannot be read again"};
    return *text;
}

std::string PackageOutput::Current(const std::string& part) const {
    auto it = replaced_.find(part);
    return it != replaced_.end() && it->second ? it->second->Joined() : Read(part);
}

void PackageOutput::Put(const std::string& part, Bytes bytes) {
    if (Has(part))
        Replace(part, std::move(bytes));
    else
        Add(part, std::move(bytes));
}

std::string PackageOutput::FreeName(const std::string& stem, const std::string& extension) const {
    for (int n = 1;; ++n) {
        std::string name = stem + std::to_string(n) + extension;
        bool taken = Has(name);
        for (const auto& [added, bytes] : added_) taken = taken || added == name;
        if (!taken) return name;
    }
}

bool PackageOutput::AddedAny(std::string_view suffix) const {
    for (const auto& [name, bytes] : added_)
        if (name.ends_with(suffix)) return true;
    return false;
}

std::set<std::string> PackageOutput::Written() const {
    std::set<std::string> written;
    for (const auto& [name, bytes] : replaced_)
        if (bytes) written.insert(name);
    for (const auto& [name, bytes] : added_) written.insert(name);
    return written;
}

std::string PackageOutput::Write(const std::string& path) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
    zip_t* in = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!in) {
        if (src) zip_source_free(src);
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return why;
    }
    int code = 0;
    zip_t* out = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!out) {
        zip_close(in);
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        return why;
    }
    std::string why;
    auto add = [&](const std::string& name, zip_source_t* s, bool fast) {
        if (!s) {
            if (why.empty()) why = zip_strerror(out);
            return;
        }
        const zip_int64_t at = zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (at < 0) {
            zip_source_free(s);
            if (why.empty()) why = zip_strerror(out);
        } else if (fast) {
            // A part written anew is packed quickly: most of a changed sheet is the run's.
            zip_set_file_compression(out, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
        }
    };
    std::deque<std::vector<zip_buffer_fragment_t>> fragments;  // live until the archive closes
    auto buffer = [&](Bytes& bytes) {
        auto& list = fragments.emplace_back();
        for (std::string& p : bytes.pieces)
            if (!p.empty()) list.push_back({reinterpret_cast<zip_uint8_t*>(p.data()), p.size()});
        if (list.empty()) return zip_source_buffer(out, nullptr, 0, 0);
        return zip_source_buffer_fragment(out, list.data(), list.size(), 0);
    };
    const zip_int64_t n = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < n && why.empty(); ++i) {
        const char* name = zip_get_name(in, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        auto it = replaced_.find(name);
        if (it == replaced_.end())
            add(name, zip_source_zip(out, in, static_cast<zip_uint64_t>(i), 0, 0, -1), false);
        else if (it->second)
            add(name, buffer(*it->second), true);
    }
    for (auto& [name, bytes] : added_)
        if (why.empty()) add(name, buffer(bytes), true);
    if (why.empty() && zip_close(out) != 0) why = zip_strerror(out);
    if (!why.empty()) zip_discard(out);
    zip_close(in);
    return why;
}

}  // namespace excel
