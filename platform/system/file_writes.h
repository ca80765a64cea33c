#pragma once
// Every change the system makes to a file goes through these calls (they behave as the system
// calls they stand for: -1 and errno on failure), so that a test can make any one of them fail.
// The nth call counted from the start of the process (environment QIP_FAIL_WRITE=N:ERROR[:PART],
// read once; ERROR a number or a name such as ENOSPC, EIO, EACCES) or from FailNthWrite fails
// once with that error and changes nothing. With PART only the calls on files whose path holds
// PART are counted. ERROR KILL kills the process at that call instead, as a user or the system
// might in the middle of a write; TERM and INT send it that signal. A failure set by the
// environment is told on the error stream ("qip: write call N failed on purpose"), so that a
// test knows it was reached.
//
// Also here: the checks the readers of data files make, the removal of the run's own temporary
// files when a signal ends it, and the removal of those that runs killed in the middle of a
// write left behind.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace sys {

// ---- the writes ----------------------------------------------------------------------------
int OpenFile(const char* path, int flags, mode_t mode = 0666);
// mkstemp (mkstemps with suffixLength characters after the XXXXXX); counts as an open.
int MakeTempFile(char* pattern, int suffixLength = 0);
ssize_t WriteFile(int fd, const void* data, size_t size);
// Writes everything (a short write is continued); false with errno set when a write failed.
bool WriteAll(int fd, std::string_view bytes);
int SyncFile(int fd);
int RenameFile(const char* from, const char* to);
// After a rename: flushes the folder that holds target, so that after a crash the name holds the
// new file rather than the old one. Best effort and not counted: the file is in place either way.
void SyncFolderOf(const std::string& target);
int RemoveFile(const char* path);
// Counts one such call that a library makes on its own (the database engine's opens and writes):
// an open of path, or a write to fd; true, with errno set, when it is to fail. NoteOpened tells
// which file a descriptor the library opened belongs to.
bool WriteCallFails(const char* path);
bool WriteCallFails(int fd);
void NoteOpened(int fd, const char* path);

// Test control: the nth call from now (1 is the next one) fails with error; 0 for none. With
// pathPart only calls on files whose path holds it count.
void FailNthWrite(long n, int error, const std::string& pathPart = "");
// The calls made since the process started or FailNthWrite was last called.
long WriteCalls();
// True once the failure asked for has happened.
bool WriteFailureHappened();

// Why a write that changes `target` failed, as the user is told it: "the file size limit (ulimit
// -f) was reached writing TARGET" (EFBIG), "the disk is full: no space is left in FOLDER" (ENOSPC,
// FOLDER the one target is in), else the system's reason ("Input/output error").
std::string WriteFailure(int error, const std::string& target);
// The folder that holds path, absolute and without a closing '/' ("/" for the root).
std::string FolderOf(const std::string& path);

// ---- readers ---------------------------------------------------------------------------------
// "" when path names a regular file (a link to one is fine), else why the system refuses to read
// it: "not a regular file" (a folder, a pipe, a device) or the system's reason (no such file).
// A data file is checked before it is opened, so a pipe in its place cannot hang the reader.
std::string CheckRegularFile(const std::string& path);
// Opens a regular file for reading; -1 with why set when it is missing or no regular file.
int OpenRegularFile(const std::string& path, std::string& why);
// What a file of this mode that is no regular file is, for a message: "a folder", "a pipe",
// "a socket" or "a device"; "" for a regular file.
const char* NotRegularKind(mode_t mode);

// ---- the run's own temporary files ------------------------------------------------------------
// A temporary file this process writes to take target's place (the replacing of files and
// OpenTempBeside note their own). Noted files are removed on SIGINT and SIGTERM before the
// process ends by the signal; RenameFile and RemoveFile forget them. A table of a few dozen: a
// file past it is left to the next run's removal of leftovers.
void NoteTempFile(const char* path, const char* target);
void ForgetTempFile(const char* path);
// For a program, once at its start: on SIGINT and SIGTERM (unless started with them ignored) the
// noted temporary files go, with the files the zip library writes beside one ("PATH.XXXXXX"),
// and the process ends by the signal. A write past the file size limit fails with EFBIG instead
// of ending the process, and the error stream is told once: "PROGRAM: the file size limit
// (ulimit -f) was reached writing TARGET" (unless a FileSizeLimitWatch lives, whose owner tells).
void HandleSignals(const char* program);
// Tells whether a write went past the file size limit while it lived, for a writer whose
// library's failed writes it does not see: counted where HandleSignals set up its handler, and
// where the signal is ignored (a handler that counts takes its place meanwhile); where the signal
// still ends the process there is nothing to tell. Its owner names the limit in the error it
// raises: the handler's line is left out while it lives (as while WriteFile writes, whose callers
// name the limit from its error).
class FileSizeLimitWatch {
  public:
    FileSizeLimitWatch();
    ~FileSizeLimitWatch();
    FileSizeLimitWatch(const FileSizeLimitWatch&) = delete;
    FileSizeLimitWatch& operator=(const FileSizeLimitWatch&) = delete;
    bool Reached() const;

  private:
    unsigned long hits_;
    bool restore_ = false;
};

// ---- leftovers -----------------------------------------------------------------------------
// Removes the files of folder whose names end in marker and a process number (".tmp" matches
// "a.db.tmp4711") when that process cannot be writing them any more: it has ended, or its number
// now belongs to a process that started after the file was last written. What a run killed while
// it wrote left behind. Returns how many were removed.
int RemoveLeftovers(const std::string& folder, const std::string& marker);
// The same for the temporary files the replacing of files (system.h) makes beside a file:
// ".NAME.XXXXXX" followed by kTempMarker and the number of the process that made it
// (".book.csv.a1B2c3.tmp4711"), and for the zip library's own beside one of those, six letters
// more (".book.xlsx.a1B2c3.tmp4711.Zx9Qw1"). The first replacement in a folder in each process
// calls it.
inline constexpr const char* kTempMarker = ".tmp";
int RemoveTempLeftovers(const std::string& folder);
// Makes and opens a new temporary file of that naming beside path itself (a link at path is not
// followed), for a writer that renames it over path on its own: its descriptor, and its name in
// temp; -1 with errno set when it cannot be made. Counts as an open.
int OpenTempBeside(const std::string& path, std::string& temp);

}  // namespace sys
