// The self-decrypting program without its windows: where its own file is,
// the check of the program part in front of the archive, opening the archive
// that follows that part under the user's key, and forgetting it again. The
// windows of sfx/ call these; tests run them over files they make.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char* SfxProduct = "Quorvane 5";
inline constexpr const char* SfxTitle = "Quorvane 5 SFX";

// The file the program reads its archive from: the running program, or what a
// test installed in its place (an empty source restores the running program).
std::string SfxProgramPath();
using TSfxPathSource = std::function<std::string()>;
TSfxPathSource SetSfxProgramPathSource(TSfxPathSource source);

// The check of the program part (the first StubBlockSize bytes of the file):
// the tag over its first StubProgramRoom bytes against the tag stored after
// them.
enum class TStubCheck {
  Intact,
  Changed,  // the tag differs: the program part was changed or damaged
  Short,    // the file cannot be read that far
};
TStubCheck CheckStubBlock(const std::string& path);
// The warning for a check that did not find the part intact; "" when it did.
std::string StubCheckWarning(TStubCheck check, const std::string& path);

// Where decrypted files go by default: the program's folder.
std::string SfxOutputFolder(const std::string& programPath);

// The open command's work: asks for the key (again after a wrong key when the
// user chose Retry), opens the archive behind the program part of path and
// builds the chain of top-level items. On success OpenArchive, OpenArchiveKey
// and the main window's archive state describe it; otherwise everything is
// forgotten (CloseSelfDecryptingArchive). True when the archive is open.
bool OpenSelfDecryptingArchive(const std::string& path);

// Forgets the open archive: keys, figures, comment and the item list wiped,
// ReadSelfDecrypting cleared.
void CloseSelfDecryptingArchive();

// The count and size of the items chosen for decryption, recounted:
// "= 3  (1.54 KB)".
std::string SfxSelectionCaption(uint32_t& count);

// "Open archive " + path + " will be closed. ..." when items are chosen and no
// decryption ran since the archive was opened: true when the user lets the
// archive close.
bool ConfirmSfxClose(const std::string& path);
