#pragma once
// The unzip library's DLL interface (`UzpVersion2`, `Wiz_SingleEntryUnzip` and their callbacks),
// over libzip. Texts are UTF-8 (the "ANSI" texts of the interface).
//
// What this library passes and answers (where the interface leaves it to the library):
// - Result of Wiz_SingleEntryUnzip: 1 when all the work asked for was done, 0 when anything
//   failed: the archive does not open, an include name matches no entry, an entry was refused
//   or could not be read, written or decrypted, or the service callback cancelled the run.
//   Entries skipped by the overwrite rules are not failures.
// - The entry callback is called in listing mode only (nListOnly 1), once per entry (folder
//   entries included), in archive order, with:
//     1 packed size, 2 unpacked size (bytes, limited to 32 bits),
//     3 ratio: packed size x 100 / unpacked size, fraction dropped (0 for an empty entry),
//       so ratio x size / 100 is the packed size,
//     4 month (1-12), 5 day, 6 year (four digits), 7 hour, 8 minute of the entry's local time,
//     9 0, 10 the entry's path as stored (NUL-terminated), 11 the method text ("Stored",
//     "Deflated", "BZip2", "LZMA", "XZ", "Zstd", "Unknown"), 12 CRC-32,
//     13 flags: 64 when the entry is encrypted.
// - The service callback gets every entry's path (with its length) before the entry is listed,
//   tested or extracted; a non-zero answer stops the run (result 0).
// - The message callback gets one line per entry extracted or tested (nQuiet 0 only) and one
//   per failure (nQuiet 0 or 1); nothing with nQuiet 2. Each call passes the text and its
//   length; the text has no line end.
// - Extraction: an entry's path is refused (not written, reported, result 0) when it is absolute
//   ("/" or "\" first, or a drive letter) or when any part of it is ".."; "\" counts as a
//   separator. With ndflag 0 only the last part of the path is used. A file is written to a
//   temporary name beside its target and renamed when complete, so a failed entry leaves no
//   partial file. An existing file is kept when ExtractOnlyNewer is 1 and it is not older than
//   the entry; else noflag 1 replaces it; else with PromptToOverwrite 1 the replace callback
//   decides (IDM_REPLACE_*; "all" and "none" hold for the rest of the run); else it is kept.
// - An encrypted entry asks the password callback (buffer, buffer size, prompt, entry path):
//   0 means the buffer holds a password, anything else skips the entry. A password that worked
//   is tried first for later entries of the same run; a wrong one asks again, three times at
//   most per entry.
// - Include and exclude names match entry paths whole, with "*" and "?" as wildcards, without
//   regard to case unless C_flag is 1. No include names means every entry.
// - UzpVersion2 fills the record: betalevel "libzip", date the build date, zlib_version the
//   version text of libzip, unzip the version of libzip, windll 1.0.0 (this library).
#include <cstdint>

namespace unzip {

// The options record (DCL), in the order of the interface.
struct DCL {
    int32_t ExtractOnlyNewer;    // 1: an existing file is replaced only by a newer entry
    int32_t SpaceToUnderscore;   // 1: blanks in written names become "_"
    int32_t PromptToOverwrite;   // 1: ask the overwrite callback about an existing file
    int32_t fQuiet;              // 0 all messages, 1 failures only, 2 none
    int32_t ncflag;              // not used (write to stdout)
    int32_t ntflag;              // 1: test the entries (read and check), write nothing
    int32_t nvflag;              // 1: list the entries through the entry callback
    int32_t nfflag;              // not used (freshen)
    int32_t nzflag;              // not used (archive comment)
    int32_t ndflag;              // 1: keep the entries' folders under the extraction folder
    int32_t noflag;              // 1: replace existing files without asking
    int32_t naflag;              // not used by this library (text conversion)
    int32_t nZIflag;             // not used (zipinfo listing)
    int32_t C_flag;              // 1: names match with regard to case
    int32_t fPrivilege;          // not used
    const char* lpszZipFN;       // the archive
    const char* lpszExtractDir;  // the extraction folder ("" or null: the current folder)
};

// Answers of the overwrite callback.
inline constexpr int IDM_REPLACE_NO = 100;
inline constexpr int IDM_REPLACE_YES = 102;
inline constexpr int IDM_REPLACE_ALL = 103;
inline constexpr int IDM_REPLACE_NONE = 104;

using MessageFn = int (*)(const char* text, uint32_t length);
using SoundFn = void (*)();
using ReplaceFn = int (*)(const char* file);
using PasswordFn = int (*)(char* buffer, int size, const char* prompt, const char* entry);
using EntryFn = void (*)(uint32_t packed, uint32_t size, uint32_t ratio, uint32_t month,
                         uint32_t day, uint32_t year, uint32_t hour, uint32_t minute, char c,
                         const char* path, const char* method, uint32_t crc, uint32_t flags);
using ServiceFn = int (*)(const char* path, uint32_t length);

// The callback record; the last five fields receive the listing's totals.
struct USERFUNCTIONS {
    MessageFn print;
    SoundFn sound;
    ReplaceFn replace;
    PasswordFn password;
    EntryFn sendApplicationMessage;
    ServiceFn serviceApplication;
    uint32_t TotalSizeComp;
    uint32_t TotalSize;
    uint32_t CompFactor;
    uint32_t NumMembers;
    uint32_t cchComment;
};

struct UzpVer {
    unsigned char major, minor, patchlevel, not_used;
};

// The 64-byte version record.
struct UZPVER2 {
    uint32_t structlen;
    uint32_t flag;
    char betalevel[10];
    char date[20];
    char zlib_version[10];
    UzpVer unzip;
    UzpVer zipinfo;
    UzpVer os2dll;
    UzpVer windll;
};
static_assert(sizeof(UZPVER2) == 64);

extern "C" {
void UzpVersion2(UZPVER2* version);
int Wiz_SingleEntryUnzip(int ifnc, char** ifnv, int xfnc, char** xfnv, DCL* options,
                         USERFUNCTIONS* callbacks);
}

}  // namespace unzip
