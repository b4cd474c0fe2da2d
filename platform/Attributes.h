// The attribute word that archives store, built from a file's permission
// bits: 0x20 always, 0x10 for a folder, 0x01 when the owner cannot write.
// "Read-only" removes every write bit; "archive only" gives the owner write
// permission back. Hidden and system have no meaning here, and read-only is
// applied to files only, never to folders or through symbolic links.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSystem = 0x04;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;

// The attribute word of path (a link is described, not followed); -1 when it
// cannot be read.
int32_t GetFileAttributes(const std::string& path);
// The attribute word of a file of mode st_mode (of an open file's fstat).
int32_t AttributesOfMode(uint32_t mode);

// Applies attrs to a file: faReadOnly set makes it read-only, otherwise it
// becomes archive only. -1 and folders are left alone (true for a folder,
// false for -1); a symbolic link is refused.
bool SetFileAttributes(const std::string& path, int32_t attrs);

// Before a file is overwritten, deleted or renamed: a protected file becomes
// archive only. Errors are ignored.
void ClearReadOnlyAttribute(const std::string& path);

// The permission bits (0777) of a file, which copies of a file take over
// whole; -1 when they cannot be read. A symbolic link is described, not followed.
int32_t GetPermissionBits(const std::string& path);
// Gives a file (never a link or a folder) the permission bits; -1 is refused.
bool SetPermissionBits(const std::string& path, int32_t bits);
