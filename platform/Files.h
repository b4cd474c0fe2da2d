// Files over raw descriptors with 64-bit positions. Reads and writes loop over
// short transfers and EINTR; a file that was written is synced when it is
// closed, and a failed sync or close counts as a failed write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <string>

// Ways of opening a file for OpenFile; combine one access mode with options.
constexpr int ofRead = 0;             // read only
constexpr int ofReadWrite = 1;        // read and write an existing file
constexpr int ofCreate = 2;           // read and write, created or cut to 0 bytes
constexpr int ofCreateNew = 3;        // read and write, fails if the name exists
constexpr int ofNoFollow = 0x100;     // fail when the last component is a symbolic link
constexpr int ofWriteThrough = 0x200; // every write reaches the disk before it returns
constexpr int ofNoWait = 0x400;       // a FIFO without a writer does not hold up the open; the
                                      // file blocks as usual once it is open

// An open file; closes itself (without reporting) when it goes out of scope.
class TFile {
public:
  TFile() = default;
  explicit TFile(int fd) : fd_(fd) {}
  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  ~TFile();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  bool Written() const { return written_; }
  void MarkWritten() { written_ = true; }
  // After an explicit SyncFile, or when the content is thrown away: Close
  // then only closes.
  void MarkSynced() { written_ = false; }

  // Syncs the file if it was written, then closes it; false if the sync or
  // the close failed (the descriptor is released either way). Closing a file
  // that is not open succeeds.
  bool Close();

private:
  int fd_ = -1;
  bool written_ = false;
};

// Opens path as mode says (see of... above); the result is not open on failure
// and errno tells why. New files get createMode less the umask.
TFile OpenFile(const std::string& path, int mode, unsigned createMode = 0666);

// Reads exactly count bytes; false on an error or when the file ends first.
bool ReadExactly(TFile& file, void* buffer, size_t count);
// Reads until count bytes or the end of the file; the number read, -1 on error.
int64_t ReadUpTo(TFile& file, void* buffer, size_t count);
// Writes all count bytes; false on any error.
bool WriteExactly(TFile& file, const void* buffer, size_t count);
// The same at an absolute position, without moving the file position.
bool ReadExactlyAt(TFile& file, void* buffer, size_t count, int64_t position);
bool WriteExactlyAt(TFile& file, const void* buffer, size_t count, int64_t position);

bool SeekFile(TFile& file, int64_t position);  // from the beginning
int64_t FilePosition(TFile& file);             // -1 on failure
int64_t FileSize(TFile& file);                 // -1 on failure
bool IsRegularFile(TFile& file);               // a regular file, not a FIFO or device
bool SetEndOfFile(TFile& file);                // cut (or extend) at the current position
bool SetFileLength(TFile& file, int64_t length);
bool SyncFile(TFile& file);
// Starts writing what was written to file out to the disk, without waiting
// for it, so that a sync later has little left to do. Failures are left to
// that sync.
void StartWriteBack(TFile& file);

// Names. Paths are compared by identity, not by text.
bool FileExists(const std::string& path);    // any kind of entry, links not followed
bool IsRegularFile(const std::string& path); // links not followed
bool FolderExists(const std::string& path);  // follows links
int64_t FileSizeOf(const std::string& path); // regular file's size, -1 otherwise
bool DeleteFile(const std::string& path);    // a file or link, never a folder
bool CreateFolder(const std::string& path, unsigned mode = 0777);  // mode less the umask
bool RemoveFolder(const std::string& path);  // only when empty
bool RenameFile(const std::string& from, const std::string& to);       // replaces to
bool RenameNoReplace(const std::string& from, const std::string& to);  // fails if to exists

// The process's umask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask();
bool SameFile(const std::string& a, const std::string& b);             // st_dev and st_ino
// st_dev and st_ino of what path names (links followed); false when it cannot be read.
bool FileIdentity(const std::string& path, uint64_t& device, uint64_t& inode);
// The same for the entry path names itself, a link not followed ('/' at the end ignored).
bool EntryIdentity(const std::string& path, uint64_t& device, uint64_t& inode);
bool IsSymbolicLink(const std::string& path);  // '/' at the end ignored
// Sync points: make the renames, links, creations and deletions in a folder
// durable. SyncFolderFd takes an open folder; folder only names it for the
// fault seam.
bool SyncFolder(const std::string& folder);
bool SyncFolderFd(int folderFd, const std::string& folder = {});

// Makes path a full path, taken from the current folder when it is relative.
std::string FullPath(const std::string& path);
// The full path of what path names, every link, "." and ".." resolved; ""
// when it cannot be resolved (nothing there, a dangling link).
std::string RealPath(const std::string& path);

// The folder part of a path ("/a/b.txt" gives "/a", "b.txt" gives ".",
// "/b" gives "/") and the name after the last '/'.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);
// "/a" + "b" = "/a/b", "/a/" + "b" = "/a/b", "/" + "b" = "/b"; "" + "b" = "b".
std::string JoinPath(const std::string& folder, const std::string& name);
// A folder without trailing '/' (except the root) and with one ("" stays "").
std::string FolderWithoutSlash(std::string folder);
std::string WithSlash(const std::string& folder);

// Test seam: calls that change the disk, and the listing of a folder and of
// each item in it, ask the hook first (with the name they act on, or "" for a
// call on a descriptor); a nonzero answer makes the call fail with that errno
// without doing anything. Empty: no faults. The hook is called from whatever
// thread makes the call, one call at a time. Exchange is asked before each
// rename that swaps two names: it fails that way of renaming alone.
// ReadAccessList is asked before a file's access control list is read.
enum class TFileCall { Write, Sync, SyncFolder, Close, Rename, Link, Delete, MakeFolder, Chmod, Create, ListFolder,
                       ListItem, Exchange, ReadAccessList, SetTime };
using TFileFaultHook = std::function<int(TFileCall call, const std::string& name)>;
void SetFileFaultHook(TFileFaultHook hook);
// True (errno set) when the hook makes this call fail.
bool FileFault(TFileCall call, const std::string& name = {});
