/*
 * Reads and writes the encrypted comment and name blocks of an archive through a volume set, and
 * converts names between the local '/' form and the stored '\' form, checking every stored name. A
 * comment block is a salt, the encrypted text and a MAC tag, keyed from WorkKey and the salt. A
 * name block is a salt, encrypted entries (2-byte name length, name, kind byte, 8-byte size,
 * 8-byte position) and a final tag. TNameBlockWriter runs Begin, Add for each item, then Finish;
 * TNameBlockReader runs Begin, Next until nrEnd, then Finish. Both build the MAC in LiveState
 * across those calls, so one block's calls must not be mixed with another's.
 */
#include "archive/ArchiveFormat.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/VolumeSet.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "platform/Attributes.h"
#include "platform/DateTime.h"

namespace {

// Reads or writes a run of any length through the 32-bit volume-set calls.
bool ReadRun(int32_t set, uint8_t* data, int64_t length) {
  // Chunks of at most VolumeCopyChunk keep each call's length within the int32 the volume-set
  // calls take.
  for (int64_t done = 0; done < length;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length - done, VolumeCopyChunk));
    if (ReadVolumes(set, data + done, n) != 0) return false;
    done += n;
  }
  return true;
}

bool WriteRun(int32_t set, const uint8_t* data, int64_t length) {
  for (int64_t done = 0; done < length;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length - done, VolumeCopyChunk));
    if (WriteVolumes(set, data + done, n, wmAppend) != 0) return false;
    done += n;
  }
  return true;
}

// Why a component cannot stand in a name; "" when it can.
std::string ComponentFault(std::string_view c) {
  // The checks run in order, so the first matching fault is the one reported.
  if (c.empty()) return "has an empty part";
  if (c == "." || c == "..") return "has a part \"" + std::string(c) + "\"";
  if (c.find('/') != std::string_view::npos) return "has a part that holds \"/\"";
  if (c.find('\0') != std::string_view::npos) return "holds a NUL byte";
  return {};
}

// Only kinds 1 to 4 are accepted, whether writing or reading.
bool IsItemKind(uint8_t kind) { return kind >= 1 && kind <= 4; }

std::string Swapped(std::string_view name, char from, char to) {
  std::string s(name);
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

}  // namespace

int64_t NameBlockEntryBytes(int64_t archiveSize, int64_t nameBlockPos) {
  if (nameBlockPos < 0 || archiveSize < nameBlockPos) return -1;
  // The entries take half of what follows the name block position, less its frame: an archive of
  // 1,000 with the block at 800 gives 100 − BlockFrameSize. A position outside the archive or a
  // negative result gives -1.
  const int64_t e = (archiveSize - nameBlockPos) / 2 - BlockFrameSize;
  return e < 0 ? -1 : e;
}

int64_t CommentLength(int64_t nameBlockPos, int64_t commentPos) {
  // The comment runs from its position up to the name block, less its frame; a negative position
  // or no room gives 0.
  const int64_t n = nameBlockPos - commentPos - BlockFrameSize;
  return commentPos >= 0 && n > 0 ? n : 0;
}

bool StoredNameFromLocal(std::string_view local, std::string& stored) {
  // A local backslash is refused because the stored form uses it as the separator and could not
  // tell the two apart.
  if (local.empty() || local.size() > MaxStoredNameLength || local.find('\\') != std::string_view::npos) return false;
  stored = Swapped(local, '/', '\\');
  return true;
}

std::string LocalNameFromStored(std::string_view stored) { return Swapped(stored, '\\', '/'); }

bool StoredNameSound(std::string_view stored, uint8_t kind) { return StoredNameFault(stored, kind).empty(); }

std::string StoredNameFault(std::string_view stored, uint8_t kind) {
  if (stored.empty()) return "is empty";
  if (stored.size() > MaxStoredNameLength) return "is too long";
  // A lone "\" is accepted only for folder kinds.
  if (stored == "\\") return IsFolderKind(kind) ? "" : "has an empty part";
  std::string_view body = stored;
  // One or two leading backslashes are dropped before the parts are checked, so "\a\b" checks "a"
  // and "b".
  if (body.starts_with("\\\\"))
    body.remove_prefix(2);
  else if (body.starts_with('\\'))
    body.remove_prefix(1);
  // Only folder kinds may end with a backslash.
  if (body.ends_with('\\')) {
    if (!IsFolderKind(kind)) return "has an empty part";
    body.remove_suffix(1);
  }
  for (;;) {
    const size_t cut = body.find('\\');
    std::string fault = ComponentFault(body.substr(0, cut));
    // The check stops at the first faulty part or after the last one; "a\..\b" fails at "..",
    // while "a\b" returns "".
    if (!fault.empty() || cut == std::string_view::npos) return fault;
    body.remove_prefix(cut + 1);
  }
}

void TakeItemStamp(const std::string& path) {
  // A trailing slash is dropped so "dir/" is stamped as "dir"; "/" alone is kept.
  const std::string item = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  ItemAttr = GetFileAttributes(item);
  ItemDate = GetFileDosDateTime(item);
}

bool ApplyItemDate(const std::string& path, int32_t stamp) {
  // The unknown-date stamp, like attributes of -1, means nothing is set and counts as success.
  return stamp == UnknownDosDateTime || SetFileDosDateTime(path, stamp);
}

bool ApplyItemAttributes(const std::string& path, int32_t attrs) {
  return attrs == -1 || SetFileAttributes(path, attrs);
}

int32_t WriteCommentBlock(int32_t set, std::string_view comment) {
  // An empty comment writes no block at all, which matches CommentLength giving 0.
  if (comment.empty()) return 0;
  std::vector<uint8_t> block;
  try {
    block.resize(comment.size() + BlockFrameSize);
  } catch (const std::exception&) {
    return 1;
  }
  std::memcpy(block.data(), IvBuffer, IvLength);
  std::memcpy(block.data() + IvLength, comment.data(), comment.size());
  KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
  EncryptWithMac(block.data() + IvLength, static_cast<uint32_t>(comment.size()));
  FinishMac();
  // The layout is salt, encrypted text, then tag, filling comment.size() + BlockFrameSize bytes.
  std::memcpy(block.data() + IvLength + comment.size(), LiveState.MacAcc, MacTagLength);
  GenerateKeystream(IvBuffer, IvLength);
  return WriteRun(set, block.data(), static_cast<int64_t>(block.size())) ? 0 : 1;
}

int32_t ReadCommentBlock(int32_t set, int64_t length, std::string& comment) {
  comment.clear();
  if (length <= 0) return 0;
  // A comment is encrypted in one call, so it never exceeds 32 bits.
  if (length > UINT32_MAX) return 3;
  try {
    comment.resize(static_cast<size_t>(length));
  } catch (const std::exception&) {
    return 3;
  }
  auto* text = reinterpret_cast<uint8_t*>(comment.data());
  uint8_t salt[IvLength];
  uint8_t tag[MacTagLength];
  // Results are 0 when sound, 1 on a read failure (the comment is emptied), 2 on a tag mismatch,
  // and 3 when the comment is too long or memory runs out.
  if (!ReadRun(set, salt, IvLength) || !ReadRun(set, text, length) || !ReadRun(set, tag, MacTagLength)) {
    comment.clear();
    return 1;
  }
  KeyScheduleKeySaltKey(WorkKey, salt, KeyLength, IvLength);
  DecryptWithMac(text, static_cast<uint32_t>(length));
  FinishMac();
  return std::memcmp(tag, LiveState.MacAcc, MacTagLength) == 0 ? 0 : 2;
}

int32_t TNameBlockWriter::Begin() {
  used_ = 0;
  entryBytes_ = 0;
  // The salt is written first and the key schedule is built from it; the entries follow in the
  // same set.
  if (WriteVolumes(set_, IvBuffer, IvLength, wmAppend) != 0) return 1;
  KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
  return 0;
}

int32_t TNameBlockWriter::Flush() {
  const int32_t n = used_;
  used_ = 0;
  return n == 0 || WriteVolumes(set_, buffer_, n, wmAppend) == 0 ? 0 : 1;
}

int32_t TNameBlockWriter::Add(uint8_t kind, std::string_view name, int64_t size, int64_t position) {
  std::string stored;
  if (!IsItemKind(kind) || !StoredNameFromLocal(name, stored) || !StoredNameSound(stored, kind)) return 2;
  const int32_t length = static_cast<int32_t>(stored.size()) + NameEntryOverhead;
  // Entries collect in buffer_, which is written out before an entry would overflow
  // NameWindowSize.
  if (used_ + length > NameWindowSize && Flush() != 0) return 1;
  uint8_t* entry = buffer_ + used_;
  PutLE<uint16_t>(entry, static_cast<uint16_t>(stored.size()));
  std::memcpy(entry + 2, stored.data(), stored.size());
  uint8_t* tail = entry + 2 + stored.size();
  tail[0] = kind;
  PutLE<int64_t>(tail + 1, size);
  PutLE<int64_t>(tail + 9, position);
  // Each entry is encrypted in place as it is added, so the MAC follows the order of the entries.
  EncryptWithMac(entry, static_cast<uint32_t>(length));
  used_ += length;
  // entryBytes_ counts only entry bytes, without the salt or the tag.
  entryBytes_ += length;
  return 0;
}

int32_t TNameBlockWriter::Finish() {
  FinishMac();
  // The tag follows the last entry and goes out with the final flush.
  std::memcpy(buffer_ + used_, LiveState.MacAcc, MacTagLength);
  used_ += MacTagLength;
  GenerateKeystream(IvBuffer, IvLength);
  return Flush();
}

int32_t TNameBlockReader::Begin() {
  uint8_t salt[IvLength];
  if (ReadVolumes(set_, salt, IvLength) != 0) return nrRead;
  KeyScheduleKeySaltKey(WorkKey, salt, KeyLength, IvLength);
  return nrEntry;
}

bool TNameBlockReader::ReadFileNameBlock(int32_t n) {
  // Unread bytes move to the front and the window is refilled, never past unread_; the result is
  // false on a read error or when fewer than n bytes remain.
  if (fill_ - pos_ >= n) return true;
  std::memmove(window_, window_ + pos_, static_cast<size_t>(fill_ - pos_));
  fill_ -= pos_;
  pos_ = 0;
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(NameWindowSize - fill_, unread_));
  if (want > 0 && ReadVolumes(set_, window_ + fill_, want) != 0) return false;
  unread_ -= want;
  fill_ += want;
  return fill_ - pos_ >= n;
}

int32_t TNameBlockReader::Next(TNameEntry& entry) {
  for (;;) {
    if (consumed_ == entryBytes_) return nrEnd;
    if (entryBytes_ - consumed_ < 2) return nrDamaged;
    if (!ReadFileNameBlock(2)) return nrRead;
    // Only the 2-byte length is decrypted first, because it tells how many more bytes the entry
    // takes.
    DecryptWithMac(window_ + pos_, 2);
    const int32_t nameLength = GetLE<uint16_t>(window_ + pos_);
    pos_ += 2;
    consumed_ += 2;
    const int32_t rest = nameLength + NameEntryOverhead - 2;
    // An entry that would run past the counted entry bytes means the block is damaged.
    if (entryBytes_ - consumed_ < rest) return nrDamaged;
    if (!ReadFileNameBlock(rest)) return nrRead;
    uint8_t* p = window_ + pos_;
    DecryptWithMac(p, static_cast<uint32_t>(rest));
    pos_ += rest;
    consumed_ += rest;
    const std::string_view stored(reinterpret_cast<const char*>(p), static_cast<size_t>(nameLength));
    const uint8_t* tail = p + nameLength;
    if (!IsItemKind(tail[0])) return nrDamaged;
    std::string fault = StoredNameFault(stored, tail[0]);
    // A faulty name is skipped and only the first one is kept, so reading continues to the tag.
    if (!fault.empty()) {
      // Only the MAC at the end tells whether this is what was written.
      if (refused_.Reason.empty()) refused_ = {LocalNameFromStored(stored), std::move(fault)};
      continue;
    }
    entry.Kind = tail[0];
    entry.Size = GetLE<int64_t>(tail + 1);
    entry.Position = GetLE<int64_t>(tail + 9);
    entry.Name = LocalNameFromStored(stored);
    return nrEntry;
  }
}

int32_t TNameBlockReader::Finish() {
  // Finish checks that every entry byte was consumed, then the tag; nrRefused comes only after a
  // matching tag.
  if (consumed_ != entryBytes_) return nrDamaged;
  FinishMac();
  uint8_t tag[MacTagLength];
  if (ReadVolumes(set_, tag, MacTagLength) != 0) return nrRead;
  if (std::memcmp(tag, LiveState.MacAcc, MacTagLength) != 0) return nrDamaged;
  return refused_.Reason.empty() ? nrEntry : nrRefused;
}
