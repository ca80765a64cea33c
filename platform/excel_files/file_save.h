#pragma once
// The one way a workbook file is saved, for the .xlsx writer and the in-place edit alike: written
// into a temporary file beside it, which takes its place only once whole. Part of the workbook
// file module.
#include <functional>
#include <string>

namespace excel {

// Where a writer keeps what it writes besides the temporary file it is given.
enum class ScratchFiles {
    kNone,        // nowhere: every write it makes goes to that file, and it sees each one fail
    kTempFolder,  // temporary files in $TMPDIR (or /tmp) besides: a file that does not read back
                  // is told as writes lost there or beside the file
};

// Saves fileName through a temporary file made beside it: `write` writes the whole file at the
// path it is given and returns "" when done, else why not. When anything fails the temporary file
// goes, fileName stays as it was, and error 1004 is raised: "Cannot save 'NAME': WHY", WHY saying
// where the disk is full or the writes were lost when that is the cause. std::bad_alloc and a
// damaged package thrown by `write` fail so; anything else it throws is thrown on.
void SaveThroughTemp(const std::string& fileName, ScratchFiles scratch,
                     const std::function<std::string(const std::string& temp)>& write);

}  // namespace excel
