// Loading the workbook file module beside this library on first need, and SaveXlsx through it.
#include "platform/excel/xlsx_module.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/excel/xlsx.h"

namespace excel {
namespace {

constexpr const char* kModuleName = "libqip_excel_files.so";

// The module's path: beside the library that holds this function.
std::string ModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return kModuleName;
    std::string self = info.dli_fname;
    size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? kModuleName : self.substr(0, slash + 1) + kModuleName;
}

// The module, or "" and why it could not be loaded. A module that loaded stays for the process.
const FileModule* Load(std::string& why) {
    std::string path = ModulePath();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        why = e ? e : "it does not load";
        return nullptr;
    }
    using Entry = const FileModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(h, "QipExcelFileModule"));
    const FileModule* m = entry ? entry() : nullptr;
    if (!m || m->version != FileModule::kVersion || !m->packageFormat || !m->readPackage ||
        !m->saveXlsx) {
        dlclose(h);
        why = path + " is not the workbook file module of this version";
        return nullptr;
    }
    return m;
}

}  // namespace

const FileModule& Files(const std::string& failure) {
    static std::mutex lock;
    static const FileModule* loaded = nullptr;
    std::string why;
    {
        std::lock_guard g(lock);
        if (!loaded) loaded = Load(why);
        if (loaded) return *loaded;
    }
    Fail(failure + "the workbook file support could not be loaded (" + why + ").");
}

std::string SaveXlsx(Workbook& book, const std::string& fileName) {
    size_t slash = fileName.find_last_of('/');
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return Files("Cannot save '" + base + "': ").saveXlsx(book, fileName);
}

}  // namespace excel
