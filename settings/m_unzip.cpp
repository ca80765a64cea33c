/*
 * Runs the unzip library's single-entry extract for a cUnZip and turns the library's callbacks
 * into events on that object. Each object registers in a locked id table, and VBUnzip sets
 * CurrentUnZip to the caller's id for the length of the call, so each callback looks up its target
 * through FindUnZip. The library is opened and its two functions resolved once, under a lock, at
 * the first VBUnzip or CallUzpVersion2. Options go into the library's DCL record before the call
 * and are copied back after it.
 */
#include "settings/m_unzip.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/strings.h"

namespace qip {
namespace {

constexpr const char* kSource = "QIPLarkspan.VBUnzip";
// NameList therefore accepts counts 0 to 1023 only; a count of 1023 fills slots 0 to 1022 with
// names and slot 1023 with the empty text.
constexpr size_t kNameSlots = 1024;  // names plus the closing empty text

// ---- live objects -----------------------------------------------------------------------------

struct LiveTable {
    std::mutex lock;
    // Raw pointers: an entry keeps nothing alive, and FindUnZip hands out a Ref only while the
    // object's count is above zero.
    std::map<uint64_t, cUnZip*> objects;
    // Ids start at 1, so 0, the value of CurrentUnZip outside any call, never finds an object.
    uint64_t last = 0;
};

LiveTable& Live() {
    static LiveTable t;
    return t;
}

// ---- the library, bound by name at first use ----------------------------------------------------

struct Binding {
    std::mutex lock;
    std::string file = kUnzipLibrary;
    decltype(&unzip::Wiz_SingleEntryUnzip) unzipFn = nullptr;
    decltype(&unzip::UzpVersion2) versionFn = nullptr;
};

Binding& Bound() {
    static Binding b;
    return b;
}

// Opens the library by name; failing that, beside the object this code is in.
void* OpenLibrary(const std::string& file) {
    if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    Dl_info info{};
    // Only a bare name is retried, since a name with a slash already gives its folder; dladdr on
    // this function gives the file this code was loaded from, so /a/b/host.so and libqip_unzip.so
    // give /a/b/libqip_unzip.so.
    if (file.find('/') == std::string::npos &&
        dladdr(reinterpret_cast<void*>(&OpenLibrary), &info) && info.dli_fname) {
        std::string beside = (std::filesystem::path(info.dli_fname).parent_path() / file).string();
        if (void* h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    return nullptr;
}

// A missing library raises 53; a library without the function raises 453.
void Bind() {
    Binding& b = Bound();
    std::lock_guard g(b.lock);
    // Checked under the lock, so concurrent first calls open the library once and later calls
    // return here.
    if (b.unzipFn && b.versionFn) return;
    void* h = OpenLibrary(b.file);
    if (!h) runtime::Raise(runtime::errFileNotFound);
    auto unzipFn =
        reinterpret_cast<decltype(&unzip::Wiz_SingleEntryUnzip)>(dlsym(h, "Wiz_SingleEntryUnzip"));
    auto versionFn = reinterpret_cast<decltype(&unzip::UzpVersion2)>(dlsym(h, "UzpVersion2"));
    // Neither pointer is stored unless both resolve, so the next call attempts the whole binding
    // again.
    if (!unzipFn || !versionFn) runtime::Raise(453, "Specified DLL function not found");
    b.unzipFn = unzipFn;
    b.versionFn = versionFn;
}

// ---- module state and callbacks -----------------------------------------------------------------

uint64_t CurrentUnZip = 0;  // id of the object whose call is in progress
// Reset by each VBUnzip; once one request of a call is refused, every later password request in
// that call is refused without raising the event.
bool PasswordCancelled = false;

// The text of `length` bytes, when the length is one the callbacks accept.
bool TextOf(const char* buffer, uint32_t length, std::string& text) {
    // Lengths of 0, 1 and over 1023 are dropped; the text keeps any bytes after a NUL.
    if (!buffer || length < 2 || length > 1023) return false;
    text.assign(buffer, length);
    return true;
}

// Always returns 0; a throwing Progress handler is swallowed so no exception unwinds into the
// library.
int MessageCallback(const char* buffer, uint32_t length) {
    try {
        std::string text;
        if (!TextOf(buffer, length, text)) return 0;
        if (runtime::Ref<cUnZip> u = FindUnZip(CurrentUnZip)) u->Progress.Raise(1, text);
    } catch (...) {
    }
    return 0;
}

int OverwriteCallback(const char* file) {
    // The library gets this answer when no object is found or the handler throws.
    EUZOverWriteResponse response = euzDoNotOverwrite;
    try {
        std::string name = file ? file : "";
        if (runtime::Ref<cUnZip> u = FindUnZip(CurrentUnZip))
            u->OverwritePrompt.Raise(name, response);
    } catch (...) {
    }
    return response;
}

int PasswordCallback(char* buffer, int size, const char* /*prompt*/, const char* /*entry*/) {
    if (PasswordCancelled) return 1;
    std::string password;
    bool cancel = false;
    try {
        if (runtime::Ref<cUnZip> u = FindUnZip(CurrentUnZip))
            u->PasswordRequest.Raise(password, cancel);
    } catch (...) {
    }
    password = runtime::Trim(password);
    if (password.empty() || cancel || !buffer || size < 1) {
        PasswordCancelled = true;
        return 1;
    }
    // At most 254 bytes, leaving room for the NUL: with size 10 and a 20-character password, 9
    // bytes are copied and buffer[9] is 0.
    size_t n = std::min<size_t>({password.size(), 254, static_cast<size_t>(size - 1)});
    std::memcpy(buffer, password.data(), n);
    buffer[n] = 0;
    return 0;
}

void EntryCallback(uint32_t /*packed*/, uint32_t size, uint32_t ratio, uint32_t month, uint32_t day,
                   uint32_t year, uint32_t hour, uint32_t minute, char /*c*/, const char* path,
                   const char* method, uint32_t crc, uint32_t flags) {
    UnzipEntry e;
    // Paths keep "/" (the project's separator); a "/" in first place is part of the name.
    try {
        std::string p = path ? path : "";
        // For "a/b/c.txt" cut is 3, giving Folder "a/b" and Name "c.txt"; for "/x" cut is 0, so
        // the whole "/x" is the Name; a one-character path is never split.
        size_t cut = p.size() > 1 ? p.find_last_of('/') : std::string::npos;
        if (cut == 0) cut = std::string::npos;
        if (cut == std::string::npos) {
            e.Name = p;
        } else {
            e.Folder = p.substr(0, cut);
            e.Name = p.substr(cut + 1);
        }
    } catch (...) {
    }
    try {
        runtime::Date d = runtime::DateSerial(static_cast<int>(year), static_cast<int>(month),
                                              static_cast<int>(day));
        d.serial += runtime::TimeSerial(static_cast<int>(hour), static_cast<int>(minute), 0);
        e.Date = d;
    } catch (...) {
    }
    try {
        if (method && method[0]) e.Method = method;
    } catch (...) {
    }
    e.Size = static_cast<int32_t>(size);
    e.CRC = static_cast<int32_t>(crc);
    e.Encrypted = (flags & 64) != 0;
    e.Ratio = static_cast<int32_t>(ratio);
    e.Selected = true;
    // A path ending in "/" such as "a/b/" leaves Name empty, so that entry never reaches the
    // object.
    if (e.Name.empty()) return;  // a folder entry
    try {
        if (runtime::Ref<cUnZip> u = FindUnZip(CurrentUnZip)) u->AddEntry(std::move(e));
    } catch (...) {
    }
}

int ServiceCallback(const char* buffer, uint32_t length) {
    bool cancel = false;
    try {
        std::string text;
        if (!TextOf(buffer, length, text)) return 0;
        // Cut at the first NUL, so "abc", a NUL, then "def" reaches the handler as "abc".
        if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        if (runtime::Ref<cUnZip> u = FindUnZip(CurrentUnZip)) u->Cancel.Raise(text, cancel);
    } catch (...) {
    }
    return cancel ? 1 : 0;
}

// An include or exclude list: the names, then the empty text, in 1024 slots.
std::vector<char*> NameList(int32_t count, const std::vector<std::string>& names,
                            std::vector<std::string>& storage) {
    // Raises 9 for a negative count, a count above the names given (3 with 2 names), or a count of
    // 1024 or more.
    if (count < 0 || static_cast<size_t>(count) > names.size() ||
        static_cast<size_t>(count) >= kNameSlots)
        runtime::Raise(runtime::errSubscript);
    // The copies give each char* slot writable text, and the caller's storage keeps it alive until
    // the library returns.
    storage.assign(names.begin(), names.begin() + count);
    storage.emplace_back();
    std::vector<char*> slots(kNameSlots, nullptr);
    for (size_t i = 0; i < storage.size(); ++i) slots[i] = storage[i].data();
    return slots;
}

}  // namespace

uint64_t RegisterUnZip(cUnZip* obj) {
    LiveTable& t = Live();
    std::lock_guard g(t.lock);
    uint64_t id = ++t.last;
    t.objects[id] = obj;
    return id;
}

void ForgetUnZip(uint64_t id) {
    LiveTable& t = Live();
    std::lock_guard g(t.lock);
    t.objects.erase(id);
}

runtime::Ref<cUnZip> FindUnZip(uint64_t id) {
    LiveTable& t = Live();
    std::lock_guard g(t.lock);
    auto it = t.objects.find(id);
    // An object whose count has fallen to 0 counts as gone even before ForgetUnZip removes it, so
    // no new Ref is made for it.
    if (it == t.objects.end() || it->second->RefCount() == 0) return nullptr;
    return runtime::Ref<cUnZip>(it->second);
}

int32_t VBUnzip(cUnZip& obj, UnzipOptions& options, int32_t inclCount,
                const std::vector<std::string>& incl, int32_t exclCount,
                const std::vector<std::string>& excl) {
    // The object stays alive while the library calls back, whatever its handlers release.
    runtime::Ref<cUnZip> keep = obj.RefCount() > 0 ? runtime::Ref<cUnZip>(&obj) : nullptr;
    // Saved so that a VBUnzip started from inside a handler gives the outer call back its target
    // when it ends.
    uint64_t previous = CurrentUnZip;
    try {
        CurrentUnZip = obj.Id();

        unzip::USERFUNCTIONS callbacks{};
        callbacks.print = &MessageCallback;
        callbacks.sound = nullptr;
        callbacks.replace = &OverwriteCallback;
        callbacks.password = &PasswordCallback;
        callbacks.sendApplicationMessage = &EntryCallback;
        callbacks.serviceApplication = &ServiceCallback;

        std::vector<std::string> inclText, exclText;
        std::vector<char*> inclList = NameList(inclCount, incl, inclText);
        std::vector<char*> exclList = NameList(exclCount, excl, exclText);

        // Cleared for each call, so a refusal in an earlier extract does not refuse this call's
        // passwords.
        PasswordCancelled = false;

        unzip::DCL dcl{};
        dcl.ExtractOnlyNewer = options.ExtractOnlyNewer;
        dcl.SpaceToUnderscore = options.SpaceToUnderScore;
        dcl.PromptToOverwrite = options.PromptToOverwrite;
        dcl.fQuiet = options.MessageLevel;
        dcl.ncflag = options.Reserved5;
        dcl.ntflag = options.TestZip;
        dcl.nvflag = options.ListOnly;
        dcl.nfflag = options.Reserved8;
        dcl.nzflag = options.Reserved9;
        dcl.ndflag = options.UseFolderNames;
        dcl.noflag = options.OverwriteExisting;
        dcl.naflag = options.ConvertCRToCRLF;
        dcl.nZIflag = options.Reserved13;
        dcl.C_flag = options.CaseSensitiveFileNames;
        dcl.fPrivilege = options.Reserved15;
        dcl.lpszZipFN = options.ZipFile.c_str();
        dcl.lpszExtractDir = options.ExtractFolder.c_str();

        // Bound after the lists are built, so a bad count raises 9 before any attempt to open the
        // library.
        Bind();
        int result = Bound().unzipFn(inclCount, inclList.data(), exclCount, exclList.data(), &dcl,
                                     &callbacks);

        options.ExtractOnlyNewer = dcl.ExtractOnlyNewer;
        options.SpaceToUnderScore = dcl.SpaceToUnderscore;
        options.PromptToOverwrite = dcl.PromptToOverwrite;
        options.MessageLevel = dcl.fQuiet;
        options.Reserved5 = dcl.ncflag;
        options.TestZip = dcl.ntflag;
        options.ListOnly = dcl.nvflag;
        options.Reserved8 = dcl.nfflag;
        options.Reserved9 = dcl.nzflag;
        options.UseFolderNames = dcl.ndflag;
        options.OverwriteExisting = dcl.noflag;
        options.ConvertCRToCRLF = dcl.naflag;
        options.Reserved13 = dcl.nZIflag;
        options.CaseSensitiveFileNames = dcl.C_flag;
        options.Reserved15 = dcl.fPrivilege;
        CurrentUnZip = previous;
        return result;
    } catch (const runtime::Error& e) {
        CurrentUnZip = previous;
        runtime::Raise(e.Number(), e.Description(), kSource);
    }
}

void CallUzpVersion2(unzip::UZPVER2& record) {
    Bind();
    Bound().versionFn(&record);
}

namespace test {

// Clearing both pointers makes the next Bind open the new file.
void SetUnzipLibrary(const std::string& file) {
    Binding& b = Bound();
    std::lock_guard g(b.lock);
    b.file = file.empty() ? kUnzipLibrary : file;
    b.unzipFn = nullptr;
    b.versionFn = nullptr;
}

}  // namespace test
}  // namespace qip
