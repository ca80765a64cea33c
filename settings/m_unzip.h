#pragma once
// mUnzip: the call into the unzip library and the library's callbacks, which reach the
// cUnZip whose call is in progress through its id in the table of live objects.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unzip/unzip.h"
#include "runtime/object.h"
#include "settings/c_unzip.h"

namespace qip {

// The file the unzip library is bound from, by name, at its first use.
inline constexpr const char* kUnzipLibrary = "libqip_unzip.so";

// Runs the library over `options` with the include and exclude names (at most 1023 each, else
// 9) and copies the options back; returns the library's result. Any failure, a library that
// cannot be bound included, is raised again with the source "QIPLarkspan.VBUnzip".
int32_t VBUnzip(cUnZip& obj, UnzipOptions& options, int32_t inclCount,
                const std::vector<std::string>& incl, int32_t exclCount,
                const std::vector<std::string>& excl);

// Calls the library's UzpVersion2 (a library that cannot be bound raises 53).
void CallUzpVersion2(unzip::UZPVER2& record);

// The live cUnZip objects by id (none when the object is gone).
uint64_t RegisterUnZip(cUnZip* obj);
void ForgetUnZip(uint64_t id);
runtime::Ref<cUnZip> FindUnZip(uint64_t id);

namespace test {
// Binds the library from another file from now on ("" goes back to kUnzipLibrary).
void SetUnzipLibrary(const std::string& file);
}  // namespace test

}  // namespace qip
