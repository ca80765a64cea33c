// Zip archives through the unzip layer: listed, tested and extracted into a private folder.
#include "platform/unzip/unzip.h"

#include <filesystem>

#include "fuzz/home.h"

namespace {

// Discards the unzip layer's printed output.
int Print(const char*, uint32_t) {
    return 0;
}
// Always answers yes, so files left by an earlier pass are overwritten without a prompt.
int Replace(const char*) {
    return unzip::IDM_REPLACE_YES;
}
// Writes "pw" and its terminator, which needs three bytes; with a smaller buffer it writes nothing
// and returns 1.
int Password(char* buffer, int size, const char*, const char*) {
    if (size < 3) return 1;
    buffer[0] = 'p';
    buffer[1] = 'w';
    buffer[2] = 0;
    return 0;
}
void Entry(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, char,
           const char*, const char*, uint32_t, uint32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto archive = fuzz::Home() / "in.zip";
    const auto out = fuzz::Home() / "out";
    fuzz::WriteFile(archive, fuzz::Text(data, size));
    std::filesystem::create_directories(out);
    // Three passes over the same archive: nvflag is set in the first, ntflag in the second, and
    // neither in the third.
    for (int mode = 0; mode < 3; ++mode) {
        // Zero-initialised, so every field not set below is zero.
        unzip::DCL options{};
        options.nvflag = mode == 0;
        options.ntflag = mode == 1;
        options.ndflag = 1;
        options.noflag = 1;
        options.lpszZipFN = archive.c_str();
        options.lpszExtractDir = out.c_str();
        unzip::USERFUNCTIONS callbacks{};
        callbacks.print = Print;
        callbacks.replace = Replace;
        callbacks.password = Password;
        callbacks.sendApplicationMessage = Entry;
        unzip::Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks);
    }
    // Nothing may land outside the extraction folder.
    for (const auto& e : std::filesystem::directory_iterator(fuzz::Home()))
        if (e.path() != archive && e.path() != out && e.path().filename() != "config" &&
            e.path().filename() != "data" && e.path().filename() != "tmp")
            __builtin_trap();
    // Empties the extraction folder, so that the next input starts without files from this one.
    std::filesystem::remove_all(out);
    return 0;
}
