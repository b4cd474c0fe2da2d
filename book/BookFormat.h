// Byte layout of an encrypted book (.zlkb): two 100-byte header copies, the
// document units, then folder list and document list, each twice. Every part
// but the 16-byte vectors is encrypted under the book key, and every unit
// (vector | data | 20-byte tag) carries its own MAC. There is no magic number:
// a book is recognised by its size and its header MAC.
#pragma once

#include "engine/SecretWipe.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr int64_t BookHeaderSize = 100;
constexpr int64_t BookHeadersSize = 200;     // both header copies
constexpr int64_t BookUnitOverhead = 36;     // vector + tag
constexpr int64_t MinBookSize = 344;         // headers and four empty lists
constexpr int32_t MaxBookStringLength = 11000;  // a longer list string is cut when read
constexpr size_t FolderHeadSize = 8;
constexpr size_t DocumentHeadSize = 24;
constexpr size_t BookPayloadSize = 64;

// The eight offsets a header copy carries; index 0 is copy 1, 1 is copy 2.
// "End" is the offset of the byte after the copy's tag.
struct TBookOffsets {
  int64_t FolderStart[2] = {};
  int64_t FolderEnd[2] = {};
  int64_t DocumentStart[2] = {};
  int64_t DocumentEnd[2] = {};
};

void PutBookOffsets(const TBookOffsets& Offsets, uint8_t* Payload);  // 64 bytes
TBookOffsets GetBookOffsets(const uint8_t* Payload);

// A list copy's bounds are usable when it lies inside a file of fileSize
// bytes and holds at least its vector and tag.
bool ListBoundsUsable(int64_t Start, int64_t End, int64_t FileSize);
// A document unit at Position with Length text bytes lies inside the file.
bool UnitBoundsUsable(int64_t Position, int64_t Length, int64_t FileSize);

// Record heads.
struct TFolderHead {
  int32_t PathLength = 0;
  int32_t NameLength = 0;
};
struct TDocumentHead {
  int64_t Position = 0;
  int32_t Length = 0;
  int32_t Number = 0;
  int32_t FolderLength = 0;
  int32_t TitleLength = 0;
};
void PutFolderHead(const TFolderHead& Head, uint8_t* Bytes);
TFolderHead GetFolderHead(const uint8_t* Bytes);
void PutDocumentHead(const TDocumentHead& Head, uint8_t* Bytes);
TDocumentHead GetDocumentHead(const uint8_t* Bytes);
// A string length read from a record as the reader takes it: cut to
// MaxBookStringLength, and a negative length reads nothing (either way the
// list then fails its MAC).
int32_t ClampStringLength(int32_t Length);

// Seals a 100-byte header copy: vector, 64-byte payload, tag. Uses LiveState.
void SealBookHeader(const uint8_t* Key, const uint8_t* Vector, const TBookOffsets& Offsets, uint8_t* Header);
// Decrypts a header copy; true when its tag matches. Offsets are filled
// either way. Uses LiveState.
bool OpenBookHeader(const uint8_t* Key, const uint8_t* Header, TBookOffsets& Offsets);

// One list copy built in memory: vector, records (each encrypted in three
// pieces: head, first string, second string), tag. Uses LiveState between
// Begin and Finish.
class TBookListBuilder {
public:
  void Begin(const uint8_t* Key, const uint8_t* Vector);
  void AddRecord(const uint8_t* Head, size_t HeadSize, std::string_view First, std::string_view Second);
  void AddFolder(std::string_view Path, std::string_view Name);
  void AddDocument(const TDocumentHead& Head, std::string_view Folder, std::string_view Title);
  // Appends the tag; the finished copy is Bytes().
  void Finish();
  const std::vector<uint8_t, TWipingAllocator<uint8_t>>& Bytes() const { return Bytes_; }
  void Clear() { Bytes_.clear(); }

private:
  void AddPiece(const void* Data, size_t Length);
  std::vector<uint8_t, TWipingAllocator<uint8_t>> Bytes_;
};

// Case-insensitive comparison of titles and folder names (ASCII letters fold).
bool SameBookName(std::string_view A, std::string_view B);
