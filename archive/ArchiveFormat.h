// The archive's own layout, shared by the writer, the opener, the decryption
// and the stub: header values, item units, the comment block, the two copies
// of the file-name block with their entries, item names and the stamps
// (attribute word, date-time) that units carry.
//
// After the two header copies come the item units in list order (a 32-byte
// folder record per folder, a file data unit per file), then the comment
// block (only for a comment of n > 0 bytes: salt, n encrypted bytes, tag) and
// two copies of the file-name block (salt, E bytes of entries encrypted as one
// MAC stream, tag). Each entry is a 16-bit name length (1-65,535), the name,
// the kind (1-4), the 64-bit size and the 64-bit position of the item's unit.
//
// Names inside an archive separate folders with '\'; on disk they use '/'.
// The conversion happens here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Name forms recorded in the header copies.
constexpr uint8_t nfFullPaths = 0;  // entries hold full paths ("\home\u\a.txt")
constexpr uint8_t nfNumbered = 2;   // entries hold numbered names ("?1\photos\a.jpg")

constexpr int32_t FolderRecordSize = 32;
constexpr int32_t BlockFrameSize = 36;        // salt and tag around a comment or file-name block copy
constexpr int32_t NameEntryOverhead = 19;     // length field, kind, size, position
constexpr size_t MaxStoredNameLength = 65535;
constexpr int32_t NameWindowSize = 0x400000;  // file-name entries move through WorkBuffer in this much

// The entry bytes E of each file-name block copy of an archive of total size
// archiveSize whose copy 1 starts at nameBlockPos; -1 when they cannot fit
// (a damaged archive). Copy 2 starts at nameBlockPos + BlockFrameSize + E.
int64_t NameBlockEntryBytes(int64_t archiveSize, int64_t nameBlockPos);
// Bytes of the comment between the two positions; 0 when there is none.
int64_t CommentLength(int64_t nameBlockPos, int64_t commentPos);

// --- Names -------------------------------------------------------------------

// The stored form of a disk name ('/' becomes '\'); false for a name that
// cannot be stored faithfully: one that holds '\', an empty one, or one
// longer than MaxStoredNameLength bytes.
bool StoredNameFromLocal(std::string_view local, std::string& stored);
// The disk form of a stored name ('\' becomes '/').
std::string LocalNameFromStored(std::string_view stored);
// Whether a stored name of an item of the given kind can stand in an archive:
// components separated by '\', after an optional leading "\" (full path) or
// "\\" (network name) and, for a folder, an optional trailing '\'. No
// component may be empty, ".", "..", or hold '/' or NUL; a file needs a last
// component. The root folder "\" alone is sound.
bool StoredNameSound(std::string_view stored, uint8_t kind);
// Why such a name is not sound, to follow "the name": "has a part \"..\"",
// "is empty"; "" for a sound name.
std::string StoredNameFault(std::string_view stored, uint8_t kind);

// --- Item stamps ----------------------------------------------------------------

// Sets ItemAttr and ItemDate to the attribute word and date stamp of a disk
// item (-1 each when it cannot be read); a folder's trailing '/' is ignored.
void TakeItemStamp(const std::string& path);
// Applies a stamp read from an archive. -1 means unknown: nothing is applied
// and that counts as success. False when setting it failed.
bool ApplyItemDate(const std::string& path, int32_t stamp);
bool ApplyItemAttributes(const std::string& path, int32_t attrs);

// --- Comment block ----------------------------------------------------------

// Appends the comment block for comment under WorkKey with IvBuffer as its
// salt, then moves IvBuffer on; an empty comment writes nothing. 0, or 1 when
// the write failed.
int32_t WriteCommentBlock(int32_t set, std::string_view comment);
// Reads and checks a comment block of length bytes of text at the set's
// position: 0 good, 1 read failed, 2 MAC mismatch (the decrypted text is
// still delivered), 3 no memory for the text.
int32_t ReadCommentBlock(int32_t set, int64_t length, std::string& comment);

// --- File-name block ----------------------------------------------------------

struct TNameEntry {
  uint8_t Kind = 0;
  int64_t Size = 0;      // file: its uncompressed size; folder: the files below it
  int64_t Position = 0;  // logical position of the item's unit
  std::string Name;      // disk form ('/')
};

// Writes one copy: Begin, Add per entry, Finish. Entries are gathered,
// encrypted, in buffer (WorkBuffer: NameWindowSize bytes and room for a tag)
// and written whenever the next one would not fit.
class TNameBlockWriter {
public:
  TNameBlockWriter(int32_t set, uint8_t* buffer) : set_(set), buffer_(buffer) {}
  // Writes IvBuffer as the copy's salt and keys LiveState with it: 0, 1 write failed.
  int32_t Begin();
  // 0; 1 write failed; 2 a name or kind that cannot be stored.
  int32_t Add(uint8_t kind, std::string_view name, int64_t size, int64_t position);
  // Writes what is gathered and the tag (0, or 1 write failed); IvBuffer
  // moves on either way.
  int32_t Finish();
  int64_t EntryBytes() const { return entryBytes_; }

private:
  int32_t Flush();
  int32_t set_;
  uint8_t* buffer_;
  int32_t used_ = 0;
  int64_t entryBytes_ = 0;
};

// Results of TNameBlockReader.
constexpr int32_t nrEntry = 0;    // an entry was delivered (Begin, Finish: success)
constexpr int32_t nrRead = 1;     // a read failed
constexpr int32_t nrDamaged = 2;  // the copy is damaged (Finish: MAC mismatch)
constexpr int32_t nrEnd = 3;      // all E bytes are consumed
constexpr int32_t nrRefused = 4;  // Finish: the copy passed its MAC but holds a name that cannot be used

// Reads one copy of E entry bytes at the set's position: Begin, Next until
// nrEnd, Finish. Entries are read through window (WorkBuffer, NameWindowSize
// bytes), refilled when an entry would cross its end. An entry that runs past
// E or a kind outside 1-4 makes the copy damaged. An entry whose name fails
// StoredNameSound (or is empty) is not delivered: reading goes on, and when
// the copy then passes its MAC, Finish refuses it (nrRefused) and Refused()
// names the first such item. A copy that fails its MAC is damaged either way:
// such a name is then noise.
class TNameBlockReader {
public:
  TNameBlockReader(int32_t set, uint8_t* window, int64_t entryBytes)
      : set_(set), window_(window), entryBytes_(entryBytes), unread_(entryBytes) {}
  // Reads the salt and keys LiveState with it.
  int32_t Begin();
  int32_t Next(TNameEntry& entry);
  // After nrEnd: reads the tag and compares it with the computed one.
  int32_t Finish();
  int64_t Consumed() const { return consumed_; }
  struct TRefusedName {
    std::string Name;    // disk form
    std::string Reason;  // StoredNameFault's text; "" when none was refused
  };
  const TRefusedName& Refused() const { return refused_; }

private:
  // Refills the window so that n bytes stand ready; false on a read error.
  bool ReadFileNameBlock(int32_t n);
  int32_t set_;
  uint8_t* window_;
  int64_t entryBytes_;
  int64_t unread_;        // entry bytes not yet read from the set
  int64_t consumed_ = 0;  // entry bytes decrypted so far
  int32_t pos_ = 0;       // next byte of the window
  int32_t fill_ = 0;      // bytes in the window
  TRefusedName refused_;
};
