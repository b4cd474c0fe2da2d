/*
 * Converts the book layout's numbers to and from little-endian bytes, checks offsets read from a
 * file against the file's size, and seals or opens headers and list copies with the shared cipher
 * state LiveState. Each sealed unit is built in three steps: the key is scheduled with the unit's
 * own vector, the bytes are encrypted in place while the MAC accumulates, and the finished tag is
 * appended. A header, or a list copy from Begin to Finish, must therefore be finished before
 * anything else uses LiveState.
 */
#include "book/BookFormat.h"

#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"

#include <cstring>

void PutBookOffsets(const TBookOffsets& O, uint8_t* Payload) {
  // The payload order is fixed: folder starts of copy 1 and copy 2, then folder ends, document
  // starts and document ends, 8 bytes each. The eight values fill exactly the 64-byte payload, and
  // GetBookOffsets reads them back in the same order.
  const int64_t values[8] = {O.FolderStart[0],   O.FolderStart[1],   O.FolderEnd[0],   O.FolderEnd[1],
                             O.DocumentStart[0], O.DocumentStart[1], O.DocumentEnd[0], O.DocumentEnd[1]};
  for (int i = 0; i < 8; ++i) PutLE<int64_t>(Payload + 8 * i, values[i]);
}

TBookOffsets GetBookOffsets(const uint8_t* Payload) {
  TBookOffsets O;
  int64_t* const targets[8] = {&O.FolderStart[0],   &O.FolderStart[1],   &O.FolderEnd[0],   &O.FolderEnd[1],
                               &O.DocumentStart[0], &O.DocumentStart[1], &O.DocumentEnd[0], &O.DocumentEnd[1]};
  for (int i = 0; i < 8; ++i) *targets[i] = GetLE<int64_t>(Payload + 8 * i);
  return O;
}

bool ListBoundsUsable(int64_t Start, int64_t End, int64_t FileSize) {
  // No sum here can overflow. With a 344-byte file, a list copy that starts at 300 is usable only
  // if it ends between 336 and 344, which leaves room for its 36 bytes of vector and tag.
  return Start >= 0 && Start <= FileSize - BookUnitOverhead && End >= Start + BookUnitOverhead && End <= FileSize;
}

bool UnitBoundsUsable(int64_t Position, int64_t Length, int64_t FileSize) {
  // This is Position + Length + 36 <= FileSize, written as a subtraction. Position <= FileSize is
  // checked first so that the subtraction stays in range. In a 1000-byte file, a unit at 900 may
  // hold at most 64 text bytes.
  return Position >= 0 && Length >= 0 && Position <= FileSize && Length <= FileSize - Position - BookUnitOverhead;
}

void PutFolderHead(const TFolderHead& Head, uint8_t* Bytes) {
  PutLE<int32_t>(Bytes, Head.PathLength);
  PutLE<int32_t>(Bytes + 4, Head.NameLength);
}

TFolderHead GetFolderHead(const uint8_t* Bytes) { return {GetLE<int32_t>(Bytes), GetLE<int32_t>(Bytes + 4)}; }

// The head is 24 bytes: Position at 0, then Length, Number, folder length and title length at 8,
// 12, 16 and 20.
void PutDocumentHead(const TDocumentHead& Head, uint8_t* Bytes) {
  PutLE<int64_t>(Bytes, Head.Position);
  PutLE<int32_t>(Bytes + 8, Head.Length);
  PutLE<int32_t>(Bytes + 12, Head.Number);
  PutLE<int32_t>(Bytes + 16, Head.FolderLength);
  PutLE<int32_t>(Bytes + 20, Head.TitleLength);
}

TDocumentHead GetDocumentHead(const uint8_t* Bytes) {
  return {GetLE<int64_t>(Bytes), GetLE<int32_t>(Bytes + 8), GetLE<int32_t>(Bytes + 12), GetLE<int32_t>(Bytes + 16),
          GetLE<int32_t>(Bytes + 20)};
}

int32_t ClampStringLength(int32_t Length) {
  if (Length < 0) return 0;
  return Length > MaxBookStringLength ? MaxBookStringLength : Length;
}

// The 100 bytes are the plain vector, the 64 encrypted payload bytes and the 20-byte tag, in that
// order. The vector salts the key schedule, so a fresh vector gives a different ciphertext for the
// same offsets.
void SealBookHeader(const uint8_t* Key, const uint8_t* Vector, const TBookOffsets& Offsets, uint8_t* Header) {
  std::memcpy(Header, Vector, IvLength);
  PutBookOffsets(Offsets, Header + IvLength);
  KeyScheduleKeySaltKey(Key, Vector, KeyLength, IvLength);
  EncryptWithMac(Header + IvLength, BookPayloadSize);
  FinishMac();
  std::memcpy(Header + IvLength + BookPayloadSize, LiveState.MacAcc, MacTagLength);
}

bool OpenBookHeader(const uint8_t* Key, const uint8_t* Header, TBookOffsets& Offsets) {
  uint8_t payload[BookPayloadSize];
  TWipeOnExit guard(payload);
  // Decryption works on a local copy that is wiped on return, so the caller's header bytes stay
  // exactly as they were read.
  std::memcpy(payload, Header + IvLength, sizeof payload);
  KeyScheduleKeySaltKey(Key, Header, KeyLength, IvLength);
  DecryptWithMac(payload, sizeof payload);
  FinishMac();
  // Offsets are decoded before the tag is compared, so the caller gets them even on a mismatch and
  // must check the result before using them.
  Offsets = GetBookOffsets(payload);
  return std::memcmp(LiveState.MacAcc, Header + IvLength + BookPayloadSize, MacTagLength) == 0;
}

void TBookListBuilder::Begin(const uint8_t* Key, const uint8_t* Vector) {
  Bytes_.clear();
  Bytes_.insert(Bytes_.end(), Vector, Vector + IvLength);
  KeyScheduleKeySaltKey(Key, Vector, KeyLength, IvLength);
}

void TBookListBuilder::AddPiece(const void* Data, size_t Length) {
  const size_t at = Bytes_.size();
  const auto* bytes = static_cast<const uint8_t*>(Data);
  Bytes_.insert(Bytes_.end(), bytes, bytes + Length);
  // Only the bytes just appended are encrypted. The MAC keeps accumulating over every piece since
  // Begin, so one tag covers the whole list copy.
  EncryptWithMac(Bytes_.data() + at, static_cast<uint32_t>(Length));
}

void TBookListBuilder::AddRecord(const uint8_t* Head, size_t HeadSize, std::string_view First,
                                 std::string_view Second) {
  // Reserve first so that the plain pieces are never left in a block the
  // vector gives back while growing (the allocator wipes it anyway).
  Bytes_.reserve(Bytes_.size() + HeadSize + First.size() + Second.size() + MacTagLength);
  AddPiece(Head, HeadSize);
  AddPiece(First.data(), First.size());
  AddPiece(Second.data(), Second.size());
}

void TBookListBuilder::AddFolder(std::string_view Path, std::string_view Name) {
  uint8_t head[FolderHeadSize];
  PutFolderHead({static_cast<int32_t>(Path.size()), static_cast<int32_t>(Name.size())}, head);
  AddRecord(head, sizeof head, Path, Name);
}

void TBookListBuilder::AddDocument(const TDocumentHead& Head, std::string_view Folder, std::string_view Title) {
  uint8_t head[DocumentHeadSize];
  PutDocumentHead(Head, head);
  AddRecord(head, sizeof head, Folder, Title);
}

// Must be called last: FinishMac closes the running MAC, and its tag goes after all the records.
void TBookListBuilder::Finish() {
  FinishMac();
  Bytes_.insert(Bytes_.end(), LiveState.MacAcc, LiveState.MacAcc + MacTagLength);
}

// The lengths must match first. Then each byte is compared through UpperCaseTable, so "Notes" and
// "NOTES" match, while "Note" and "Notes" never do.
bool SameBookName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (UpperCaseTable[static_cast<uint8_t>(A[i])] != UpperCaseTable[static_cast<uint8_t>(B[i])]) return false;
  return true;
}
