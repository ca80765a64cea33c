/*
 * Builds zip archives on disk from a list of ZipItem descriptions, so the unzip tests can choose
 * each entry's name, data, compression, encryption and time. MakeZip adds the items in order,
 * folders with zip_dir_add and files from in-memory buffers, and writes the archive only at
 * zip_close.
 */
#pragma once
// Small zip archives for the unzip tests, written with libzip.
#include <zip.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace qiptest {

struct ZipItem {
    std::string name{};  // a name ending in "/" is a folder entry
    std::string content{};
    std::string password{};     // not empty: encrypted with AES-256
    bool stored = false;        // stored instead of deflated
    time_t mtime = 1700000000;  // 2023-11-14 22:13:20 UTC
};

// Asks libzip whether it can write AES-256 entries, so a test that needs encryption can skip
// instead of failing.
inline bool CanEncrypt() {
    return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0;
}

inline void MakeZip(const std::string& path, const std::vector<ZipItem>& items) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("cannot create " + path);
    for (const ZipItem& it : items) {
        zip_int64_t i;
        if (!it.name.empty() && it.name.back() == '/') {
            i = zip_dir_add(za, it.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer is borrowed, not copied or freed (last argument 0). libzip reads it when
            // zip_close writes the archive, so items must outlive the whole call.
            zip_source_t* src = zip_source_buffer(za, it.content.data(), it.content.size(), 0);
            i = zip_file_add(za, it.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (i >= 0)
                zip_set_file_compression(za, static_cast<zip_uint64_t>(i),
                                         it.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            if (i >= 0 && !it.password.empty())
                zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256,
                                        it.password.c_str());
        }
        if (i < 0) throw std::runtime_error(zip_strerror(za));
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(i), it.mtime, 0);
    }
    if (zip_close(za) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace qiptest
