/*
 * Carries out the two exported calls over libzip: Wiz_SingleEntryUnzip opens the archive
 * read-only, and a Run walks its entries in archive order. Each entry is checked against the
 * exclude and include names, then passed to the service callback. The options then choose one of
 * three paths: listing into the entry callback and the totals, testing by reading to the end, or
 * extraction to a temporary file that is renamed over the target. A failure sets a flag and is
 * reported through the message callback, but the walk goes on; only the service callback can stop
 * it early. The password that last opened an entry stays on the Run and is tried first for later
 * entries.
 */
#include "platform/unzip/unzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/file_writes.h"

namespace unzip {
namespace {

namespace fs = std::filesystem;

// The number of prompts for one encrypted entry. Asking also stops early when the callback
// declines or libzip reports anything other than a wrong password.
constexpr int kPasswordTries = 3;

// Bytes go through unsigned char so that values above 127 never reach tolower as negative ints.
bool CharEq(char a, char b, bool caseSensitive) {
    if (caseSensitive) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// "*" and "?" wildcards; everything else is literal.
bool Matches(const char* pattern, const char* name, bool caseSensitive) {
    // star holds the last '*' seen and resume holds the name position it is absorbing from. On a
    // mismatch the star takes one more character and matching starts again just after it. Example,
    // "a*c" against "abxc": 'a' matches; '*' at first takes nothing; 'c' fails on 'b', so resume
    // moves to "xc"; it fails on 'x' and moves to "c"; 'c' matches, both strings end, and the
    // result is true.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || CharEq(*pattern, *name, caseSensitive))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // Trailing stars match nothing, so "abc*" matches "abc". Any other pattern text left over
    // means the name ran out first.
    return *pattern == 0;
}

// Splits on both '/' and '\\' and keeps empty parts, so "a//b/" gives "a", "", "b", "".
std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

// Absolute, drive-qualified or climbing out with "..".
bool Unsafe(const std::string& path) {
    // An empty name is refused as well as one that starts with either separator.
    if (path.empty() || path[0] == '/' || path[0] == '\\') return true;
    // A letter followed by ':' at the start, as in "C:x", counts as drive-qualified.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return true;
    // Only a whole ".." part is refused: "a/../b" is refused but "a..b" is kept. "." parts pass
    // here and are dropped later by Target.
    for (const std::string& p : Parts(path))
        if (p == "..") return true;
    return false;
}

const char* MethodText(int32_t method) {
    switch (method) {
        case ZIP_CM_STORE:
            return "Stored";
        case ZIP_CM_DEFLATE:
            return "Deflated";
        case ZIP_CM_BZIP2:
            return "BZip2";
        case ZIP_CM_LZMA:
            return "LZMA";
#ifdef ZIP_CM_XZ
        // The XZ and Zstd cases exist only when the libzip headers define those constants;
        // otherwise such entries fall to "Unknown".
        case ZIP_CM_XZ:
            return "XZ";
#endif
#ifdef ZIP_CM_ZSTD
        case ZIP_CM_ZSTD:
            return "Zstd";
#endif
        default:
            return "Unknown";
    }
}

// The archive and its open entries, closed with their owners.
struct DiscardArchive {
    // Closes the archive without writing anything back; it is only ever opened read-only.
    void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, DiscardArchive>;
struct CloseEntry {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using EntryFile = std::unique_ptr<zip_file_t, CloseEntry>;

// libzip's text for an error code of zip_open.
std::string OpenErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Saturates instead of wrapping, so a 5 GiB entry reports 4294967295 bytes, not the low 32 bits.
uint32_t Clamp32(zip_uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

class Run {
  public:
    Run(zip_t* za, int ifnc, char** ifnv, int xfnc, char** xfnv, DCL& o, USERFUNCTIONS& f)
        : za_(za), o_(o), f_(f) {
        // Null arrays and null elements are skipped. used_ stays parallel to incl_ and records
        // which include names matched at least one entry.
        for (int i = 0; ifnv && i < ifnc; ++i)
            if (ifnv[i]) incl_.push_back(ifnv[i]);
        for (int i = 0; xfnv && i < xfnc; ++i)
            if (xfnv[i]) excl_.push_back(xfnv[i]);
        used_.assign(incl_.size(), false);
        base_ = o.lpszExtractDir && *o.lpszExtractDir ? fs::path(o.lpszExtractDir) : fs::path(".");
    }

    int Go() {
        zip_int64_t n = zip_get_num_entries(za_, 0);
        // Cancellation is checked before each entry, so the entry whose service callback said stop
        // is the last one looked at.
        for (zip_int64_t i = 0; i < n && !cancelled_; ++i) Entry(static_cast<zip_uint64_t>(i));
        // A cancelled run returns at once, without reporting the unmatched include names.
        if (cancelled_) return 0;
        // Can only be judged after every entry has been seen. Each include name that matched
        // nothing is a failure of its own.
        for (size_t k = 0; k < incl_.size(); ++k)
            if (!used_[k]) Fail("caution: filename not matched:  " + incl_[k]);
        // Example: packed totals of 300 and unpacked totals of 1000 give CompFactor 30. The
        // product is formed in 64 bits so that large totals times 100 do not overflow.
        if (o_.nvflag) {
            int len = 0;
            zip_get_archive_comment(za_, &len, 0);
            f_.cchComment = static_cast<uint32_t>(len);
            f_.CompFactor =
                f_.TotalSize ? Clamp32(uint64_t{f_.TotalSizeComp} * 100 / f_.TotalSize) : 0;
        }
        return failed_ ? 0 : 1;
    }

  private:
    // Exclusion wins over inclusion. Every include name that matches is marked used, not only the
    // first, so "*.txt" and "a.*" both count as matched by "a.txt".
    bool Selected(const char* name) {
        bool cs = o_.C_flag != 0;
        for (const std::string& x : excl_)
            if (Matches(x.c_str(), name, cs)) return false;
        if (incl_.empty()) return true;
        bool any = false;
        for (size_t k = 0; k < incl_.size(); ++k)
            if (Matches(incl_[k].c_str(), name, cs)) any = used_[k] = true;
        return any;
    }

    void Message(const std::string& text, bool failure) {
        // fQuiet 1 lets only failures through. fQuiet 2 or a missing print callback drops
        // everything.
        if (!f_.print || o_.fQuiet >= 2 || (o_.fQuiet == 1 && !failure)) return;
        f_.print(text.c_str(), static_cast<uint32_t>(text.size()));
    }
    void Fail(const std::string& text) {
        failed_ = true;
        Message(text, true);
    }

    void Entry(zip_uint64_t i) {
        // The name comes back after libzip's guess of its encoding.
        const char* raw = zip_get_name(za_, i, ZIP_FL_ENC_GUESS);
        zip_stat_t st;
        // An unreadable entry fails the run, but the walk goes on to the next index.
        if (!raw || zip_stat_index(za_, i, 0, &st) != 0) {
            Fail("error:  cannot read entry " + std::to_string(i));
            return;
        }
        std::string name = raw;
        // Selection comes before the service callback, so entries that are not selected never
        // reach it.
        if (!Selected(raw)) return;
        if (f_.serviceApplication &&
            f_.serviceApplication(name.c_str(), static_cast<uint32_t>(name.size())) != 0) {
            cancelled_ = true;
            return;
        }
        // Listing does not apply the path check: every selected entry is listed as stored.
        if (o_.nvflag) {
            List(name, st);
            return;
        }
        // Folder entries are recognised by a trailing separator of either kind.
        bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        if (Unsafe(name)) {
            Fail("error:  refused " + name + ": path leaves the extraction folder");
            return;
        }
        if (folder) {
            // Folders are created only when paths are kept and nothing is being tested. With
            // ndflag 0 a folder entry is skipped without a message.
            if (!o_.ntflag && o_.ndflag) {
                std::error_code ec;
                fs::create_directories(base_ / Target(name), ec);
                if (ec) Fail("error:  cannot create folder " + name);
            }
            return;
        }
        if (o_.ntflag) {
            Test(i, name, st);
            return;
        }
        Extract(i, name, st);
    }

    void List(const std::string& name, const zip_stat_t& st) {
        // Example: packed 300 and size 1000 give ratio 30. The totals are added before the
        // callback is checked, so they are filled even when there is no entry callback.
        uint32_t packed = Clamp32(st.comp_size), size = Clamp32(st.size);
        uint32_t ratio = size ? Clamp32(uint64_t{packed} * 100 / size) : 0;
        std::tm tm{};
        time_t t = st.mtime;
        localtime_r(&t, &tm);
        f_.TotalSizeComp += packed;
        f_.TotalSize += size;
        ++f_.NumMembers;
        if (!f_.sendApplicationMessage) return;
        // Entries that libzip reports with any encryption method carry flag 64.
        uint32_t flags = st.encryption_method != ZIP_EM_NONE ? 64 : 0;
        f_.sendApplicationMessage(packed, size, ratio, tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                                  tm.tm_hour, tm.tm_min, 0, name.c_str(),
                                  MethodText(st.comp_method), st.crc, flags);
    }

    // The path under the extraction folder.
    fs::path Target(const std::string& name) const {
        // Trailing empty parts are dropped first, so the folder entry "dir/" maps to "dir".
        std::vector<std::string> parts = Parts(name);
        while (!parts.empty() && parts.back().empty()) parts.pop_back();
        fs::path rel;
        // Without ndflag only the last part is kept: "a/b/c.txt" becomes "c.txt".
        if (!o_.ndflag && !parts.empty()) parts.erase(parts.begin(), parts.end() - 1);
        for (std::string p : parts) {
            // Empty parts (from "a//b") and "." parts are skipped, so "./x" maps to "x".
            if (p.empty() || p == ".") continue;
            if (o_.SpaceToUnderscore)
                for (char& c : p)
                    if (c == ' ') c = '_';
            rel /= p;
        }
        return rel;
    }

    // The entry opened for reading, asking for its password when it has one; null with the
    // reason in why when it cannot be opened.
    EntryFile Open(zip_uint64_t i, const std::string& name, const zip_stat_t& st,
                   std::string& why) {
        // libzip would not give back what it sets up for an entry it cannot decrypt or inflate:
        // such an entry is refused before it is opened.
        if (st.encryption_method != ZIP_EM_NONE &&
            !zip_encryption_method_supported(st.encryption_method, 0)) {
            why = "Encryption method not supported";
            return {};
        }
        if (!zip_compression_method_supported(st.comp_method, 0)) {
            why = "Compression method not supported";
            return {};
        }
        // On failure the reason is the archive's last error as libzip reports it.
        EntryFile zf = OpenEntry(i, name, st);
        if (!zf) why = zip_strerror(za_);
        return zf;
    }

    EntryFile OpenEntry(zip_uint64_t i, const std::string& name, const zip_stat_t& st) {
        // An unencrypted entry is opened directly and never asks for a password.
        if (st.encryption_method == ZIP_EM_NONE) return EntryFile(zip_fopen_index(za_, i, 0));
        // The password kept from an earlier entry is tried first. If it fails, the prompts below
        // follow.
        if (!password_.empty())
            if (EntryFile zf{zip_fopen_index_encrypted(za_, i, 0, password_.c_str())}) return zf;
        for (int tries = 0; tries < kPasswordTries && f_.password; ++tries) {
            char buffer[256] = {};
            std::string prompt = "Enter password for: ";
            // Any non-zero answer from the callback ends the asking and skips the entry.
            if (f_.password(buffer, sizeof buffer, prompt.c_str(), name.c_str()) != 0) break;
            // Termination is forced even when the callback filled all 256 bytes.
            buffer[sizeof buffer - 1] = 0;
            if (EntryFile zf{zip_fopen_index_encrypted(za_, i, 0, buffer)}) {
                // Kept for later entries before the buffer is wiped.
                password_ = buffer;
                std::memset(buffer, 0, sizeof buffer);
                return zf;
            }
            std::memset(buffer, 0, sizeof buffer);
            // Only a wrong password is worth asking again; any other open error stops at once.
            if (zip_error_code_zip(zip_get_error(za_)) != ZIP_ER_WRONGPASSWD) break;
        }
        return nullptr;
    }

    // Reads the entry to its end (libzip checks the CRC there); writes to fd when fd >= 0.
    // Empty when done, else why it failed (libzip's reason or the system's).
    std::string Copy(zip_file_t* zf, int fd) {
        char buf[65536];
        for (;;) {
            zip_int64_t n = zip_fread(zf, buf, sizeof buf);
            // A libzip read error ends the copy with libzip's text, including a mismatch it finds
            // at the end of the entry.
            if (n < 0) return zip_file_strerror(zf);
            if (n == 0) return {};
            for (zip_int64_t off = 0; off < n;) {
                // When testing (fd -1) the data read is dropped, so the entry is only decoded and
                // checked.
                if (fd < 0) break;
                ssize_t w = sys::WriteFile(fd, buf + off, static_cast<size_t>(n - off));
                // A write that returns zero is a failure too, so the loop cannot spin on it.
                if (w <= 0) return w < 0 ? std::strerror(errno) : "nothing was written";
                off += w;
            }
        }
    }

    // Uses the same Open path as extraction, so testing asks for passwords just as extracting
    // does.
    void Test(zip_uint64_t i, const std::string& name, const zip_stat_t& st) {
        std::string why;
        EntryFile zf = Open(i, name, st, why);
        if (!zf) {
            Fail("skipping: " + name + "  unable to read or incorrect password (" + why + ")");
            return;
        }
        why = Copy(zf.get(), -1);
        if (why.empty())
            Message("    testing: " + name + "   OK", false);
        else
            Fail("    testing: " + name + "   bad CRC or damaged data (" + why + ")");
    }

    // Whether an existing file is to be replaced.
    bool MayReplace(const fs::path& target, const zip_stat_t& st) {
        struct stat s {};
        // lstat judges a link at the target by the link itself. Any lstat failure means the file
        // is written without asking.
        if (::lstat(target.c_str(), &s) != 0) return true;
        // A file with the same time as the entry is kept too, not only a newer one.
        if (o_.ExtractOnlyNewer && s.st_mtime >= st.mtime) return false;
        if (o_.noflag) return true;
        if (!o_.PromptToOverwrite || !f_.replace) return false;
        // A lasting "all" or "none" answer settles every later file without asking.
        if (sticky_ == IDM_REPLACE_ALL) return true;
        if (sticky_ == IDM_REPLACE_NONE) return false;
        int answer = f_.replace(target.c_str());
        if (answer == IDM_REPLACE_ALL || answer == IDM_REPLACE_NONE) sticky_ = answer;
        // IDM_REPLACE_NO and any unknown answer keep the existing file.
        return answer == IDM_REPLACE_YES || answer == IDM_REPLACE_ALL;
    }

    void Extract(zip_uint64_t i, const std::string& name, const zip_stat_t& st) {
        fs::path target = base_ / Target(name);
        // Decided before folders are made or the entry is opened, so a kept file never triggers a
        // password prompt.
        if (!MayReplace(target, st)) return;
        std::error_code ec;
        // Needed even with ndflag 0 when the extraction folder itself does not exist yet.
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            Fail("error:  cannot create folder for " + target.string());
            return;
        }
        std::string why;
        EntryFile zf = Open(i, name, st, why);
        if (!zf) {
            Fail("skipping: " + name + "  unable to read or incorrect password (" + why + ")");
            return;
        }
        // Named as every replace of the system names its temporary file, so that what a killed
        // run leaves is removed by a later one; beside the name itself, which it replaces.
        std::string temp;
        int fd = sys::OpenTempBeside(target.string(), temp);
        if (fd < 0) {
            Fail("error:  cannot create " + target.string() + ": " + std::strerror(errno));
            return;
        }
        ::fchmod(fd, 0644);
        why = Copy(zf.get(), fd);
        // The entry is closed before the sync and rename so that libzip's handle is not held
        // during them.
        zf.reset();
        // The data is synced before the rename, so the name never points at unsynced contents.
        if (why.empty() && sys::SyncFile(fd) != 0) why = std::strerror(errno);
        if (::close(fd) != 0 && why.empty()) why = std::strerror(errno);
        if (why.empty()) {
            // The entry's time is set as both the access and the modification time, on the
            // temporary file before the rename.
            struct timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
            ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
            // The rename replaces the target in one step; the folder is then synced so that the
            // rename itself lasts.
            if (sys::RenameFile(temp.c_str(), target.c_str()) != 0)
                why = std::strerror(errno);
            else
                sys::SyncFolderOf(target.string());
        }
        // On any failure the temporary file is removed and the target is left as it was.
        if (!why.empty()) {
            ::unlink(temp.c_str());
            Fail("error:  cannot extract " + name + ": " + why);
            return;
        }
        // Stored entries are reported as "extracting" and all other methods as "inflating".
        Message(std::string(st.comp_method == ZIP_CM_STORE ? " extracting: " : "  inflating: ") +
                    target.string(),
                false);
    }

    zip_t* za_;
    DCL& o_;
    USERFUNCTIONS& f_;
    std::vector<std::string> incl_, excl_;
    std::vector<bool> used_;
    fs::path base_;
    bool failed_ = false;
    bool cancelled_ = false;
    // 0 until the replace callback answers "all" or "none"; after that it holds that answer for
    // the rest of the run.
    int sticky_ = 0;
    std::string password_;
};

// Zero-fills the field, then copies at most size - 1 bytes, so longer text is cut and always ends
// in NUL. A libzip version text longer than 9 characters is cut to fit zlib_version.
void Copy(char* to, size_t size, const char* text) {
    std::memset(to, 0, size);
    std::strncpy(to, text, size - 1);
}

}  // namespace

extern "C" void UzpVersion2(UZPVER2* v) {
    // A null record is ignored. structlen and flag are never written.
    if (!v) return;
    Copy(v->betalevel, sizeof v->betalevel, "libzip");
    Copy(v->date, sizeof v->date, __DATE__);
    const char* lib = zip_libzip_version();
    Copy(v->zlib_version, sizeof v->zlib_version, lib);
    unsigned major = 0, minor = 0, patch = 0;
    // Fields that sscanf cannot parse stay 0.
    std::sscanf(lib, "%u.%u.%u", &major, &minor, &patch);
    v->unzip = {static_cast<unsigned char>(major), static_cast<unsigned char>(minor),
                static_cast<unsigned char>(patch), 0};
    v->zipinfo = v->unzip;
    v->os2dll = {0, 0, 0, 0};
    v->windll = {1, 0, 0, 0};
}

extern "C" int Wiz_SingleEntryUnzip(int ifnc, char** ifnv, int xfnc, char** xfnv, DCL* options,
                                    USERFUNCTIONS* callbacks) {
    if (!options || !callbacks || !options->lpszZipFN) return 0;
    try {
        // The totals are reset on every call, before the archive opens, so a failed open leaves
        // them at zero.
        callbacks->TotalSizeComp = callbacks->TotalSize = callbacks->CompFactor = 0;
        callbacks->NumMembers = callbacks->cchComment = 0;
        int err = 0;
        Archive archive(zip_open(options->lpszZipFN, ZIP_RDONLY, &err));
        if (!archive) {
            // An open failure is printed at fQuiet 0 and 1, as failures are elsewhere.
            if (callbacks->print && options->fQuiet < 2) {
                std::string text = std::string("error:  cannot open archive ") +
                                   options->lpszZipFN + ": " + OpenErrorText(err);
                callbacks->print(text.c_str(), static_cast<uint32_t>(text.size()));
            }
            return 0;
        }
        // archive keeps ownership and discards the archive when this returns, after Go has
        // finished with it.
        return Run(archive.get(), ifnc, ifnv, xfnc, xfnv, *options, *callbacks).Go();
    } catch (...) {
        return 0;
    }
}

}  // namespace unzip
