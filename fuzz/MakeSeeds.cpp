// Writes the seed corpora of the fuzz targets, made at build time by the
// program's own writers under the fuzz key: fuzz_seeds DIR makes DIR/<target>/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/Checksum.h"
#include "archive/SeparateFiles.h"
#include "book/BookFormat.h"
#include "engine/ArchiveHeader.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "fuzz/FuzzSupport.h"
#include "keys/KeyFile.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "text/EncryptedText.h"

namespace fs = std::filesystem;

namespace {

// Dir is the output root from argv. Count runs over every target, so seed-N names never repeat.
std::string Dir;
int Count = 0;

void Seed(const std::string& target, const std::string& bytes) {
  const std::string folder = Dir + "/" + target;
  fs::create_directories(folder);
  WriteWholeFile(folder + "/seed-" + std::to_string(++Count), bytes.data(), bytes.size());
}

std::string Str(const TBytes& b) { return std::string(b.begin(), b.end()); }
// Low byte first, as TInput::U16 reads it: U16(300) is bytes 0x2C, 0x01. Piece puts the 16-bit
// length first, matching TInput::Piece.
std::string U16(size_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string Piece(const std::string& s) { return U16(s.size()) + s; }

std::string ReadAll(const std::string& path) {
  // A negative size is taken as 0 rather than cast to a huge size_t.
  std::string s(static_cast<size_t>(std::max<int64_t>(FileSizeOf(path), 0)), '\0');
  TFile f = OpenFile(path, ofRead);
  if (!ReadExactly(f, s.data(), s.size())) FuzzFail("cannot read " + path);
  return s;
}

// The logical stream of a written set.
std::string ReadSet(const std::string& base) {
  std::string all;
  // Volumes are joined in number order up to the first missing name. A volume fills to exactly
  // VolumeSize before the next begins, so the join is the set's logical stream from position 0.
  for (int32_t k = 0; FileExists(VolumeName(base, k)); ++k) all += ReadAll(VolumeName(base, k));
  return all;
}

// One unit of content written by the writer; plain bytes behind its salt too.
void UnitSeeds(const std::string& content, bool compressed) {
  const std::string scratch = FuzzFolder().In();
  const std::string source = scratch + "/source", base = scratch + "/unit";
  WriteWholeFile(source, content.data(), content.size());
  if (!AllocateWorkBuffer() || !AllocatePacketBuffer()) FuzzFail("no buffers");
  UseFuzzKey();
  ArchiveCompressed = compressed;
  ItemAttr = 0x20;
  ItemDate = 0x5A8C6000;
  if (CreateVolumeSet(0, base, UnsplitVolumeSize) != 0) FuzzFail("cannot create a set");
  // Taken after creation, so start skips what volume 0 begins with, and unit below holds only what
  // EncryptFileToVolumes wrote.
  const int64_t start = VolumeSetPosition(0);
  FileList.Cursor = AppendEntry(kindChosenFile, source, 4, 0, 0, static_cast<int64_t>(content.size()));
  TFile in = OpenFile(source, ofRead);
  UseFuzzKey();
  if (EncryptFileToVolumes(in, 0) != 0) FuzzFail("cannot write a unit");
  CloseVolumeFile(0);
  ResetFileListUnit();
  const std::string unit = ReadSet(base).substr(static_cast<size_t>(start));
  const uint8_t flags = compressed ? 1 : 0;
  const std::string size = U32(static_cast<uint32_t>(content.size()));
  // Each unit seed is a flag byte, the content size in 32 bits (low byte first), then the unit.
  // Update seeds put a step byte, 0 or 2, in front.
  Seed("unit", std::string(1, char(flags)) + size + unit);
  Seed("unit", std::string(1, char(flags | 8)) + size + unit);  // in 32-byte volumes
  for (char step : {0, 2}) Seed("update", std::string(1, step) + std::string(1, char(flags)) + size + unit);
  // The plain bytes behind the salt, for the sealed form.
  const size_t at = compressed ? LengthBlockSize : 0;
  // Leaves out LengthBlockSize leading bytes when compressed, IvLength bytes of salt and
  // MacTagLength bytes of tag. The key schedule below reads the salt at offset at of the unit.
  std::string plain = unit.substr(at + IvLength, unit.size() - at - IvLength - MacTagLength);
  UseFuzzKey();
  KeyScheduleKeySaltKey(WorkKey, reinterpret_cast<const uint8_t*>(unit.data() + at), KeyLength, IvLength);
  DecryptWithMac(reinterpret_cast<uint8_t*>(plain.data()), static_cast<uint32_t>(plain.size()));
  Seed("unit", std::string(1, char(flags | 2)) + size + plain);
  Seed("update", std::string(1, 2) + std::string(1, char(flags | 2)) + size + plain);
  // Scratch files and volume globals are reset, so the next seed function starts from the same
  // state.
  FuzzFolder().Clear();
  ResetVolumeSets();
}

// A folder's sealed block for the update steps that carry or re-key one.
void SealedBlockSeeds() {
  const std::string base = FuzzFolder().In() + "/blocks";
  UseFuzzKey();
  ItemAttr = 0x30;
  ItemDate = 0x5A8C6000;
  if (CreateVolumeSet(0, base, UnsplitVolumeSize) != 0) FuzzFail("cannot create a set");
  const int64_t start = VolumeSetPosition(0);
  WriteSealedBlock(0);
  CloseVolumeFile(0);
  const std::string block = ReadSet(base).substr(static_cast<size_t>(start));
  // The attribute 0x30 and the date as two 32-bit fields, the same values the block was written
  // with.
  std::string values(8, '\0');
  PutLE<int32_t>(reinterpret_cast<uint8_t*>(values.data()), 0x30);
  PutLE<int32_t>(reinterpret_cast<uint8_t*>(values.data()) + 4, 0x5A8C6000);
  // Steps 1, 3 and 4 each get the block form (second byte 0) and the values form (second byte 2),
  // with a size of 0.
  for (char step : {1, 3, 4}) {
    Seed("update", std::string(1, step) + std::string(1, '\0') + U32(0) + block);
    Seed("update", std::string(1, step) + std::string(1, '\2') + U32(0) + values);
  }
  ResetVolumeSets();
  FuzzFolder().Clear();
}

std::string Entry(const std::string& stored, uint8_t kind, int64_t size, int64_t position) {
  // Two bytes of name length, the stored name, a kind byte, then 16 bytes holding the size and
  // then the position.
  std::string e = U16(stored.size()) + stored + std::string(1, char(kind));
  uint8_t b[16];
  PutLE<int64_t>(b, size);
  PutLE<int64_t>(b + 8, position);
  return e + std::string(reinterpret_cast<char*>(b), 16);
}

// An archive written unit by unit the way the writer writes it.
void ArchiveSeeds(bool compressed, bool fullPaths, const std::string& comment, int64_t volumeSize) {
  const std::string scratch = FuzzFolder().In();
  const std::string base = scratch + "/a.zlka", source = scratch + "/source";
  UseFuzzKey();
  if (!AllocateWorkBuffer() || !AllocatePacketBuffer()) FuzzFail("no buffers");
  ArchiveCompressed = compressed;
  ArchiveFullPaths = fullPaths;
  if (CreateVolumeSet(0, base, volumeSize) != 0) FuzzFail("cannot create a set");
  struct TItem {
    uint8_t kind;
    std::string name, content;
  };
  const std::string root = fullPaths ? "/home/u/" : "?1/";
  const std::vector<TItem> items = {{kindChosenFolder, root + "docs/", ""},
                                    {kindFoundFile, root + "docs/a.txt", "alpha alpha alpha"},
                                    {kindChosenFile, fullPaths ? "/home/u/b" : "?2/b", std::string(300, 'b')}};
  std::vector<int64_t> positions;
  // positions records where each item's unit begins; unitsStart is the first of them, where the
  // units section of the image starts.
  const int64_t unitsStart = VolumeSetPosition(0);
  for (const TItem& item : items) {
    positions.push_back(VolumeSetPosition(0));
    ItemAttr = 0x20;
    ItemDate = 0x5A8C6000;
    if (item.kind == kindChosenFolder) {
      WriteSealedBlock(0);
      continue;
    }
    WriteWholeFile(source, item.content.data(), item.content.size());
    TFile in = OpenFile(source, ofRead);
    FileList.Cursor = AppendEntry(item.kind, item.name, 4, 0, 0, static_cast<int64_t>(item.content.size()));
    if (EncryptFileToVolumes(in, 0) != 0) FuzzFail("cannot write a unit");
  }
  ResetFileListUnit();
  CommentPos = VolumeSetPosition(0);
  WriteCommentBlock(0, comment);
  NameBlockPos = VolumeSetPosition(0);
  std::string entries;
  // The name block is written twice; entries gathers the plain form on the first pass only, so
  // each item appears once.
  for (int copy = 0; copy < 2; ++copy) {
    TNameBlockWriter writer(0, WorkBuffer);
    writer.Begin();
    for (size_t i = 0; i < items.size(); ++i) {
      const bool file = items[i].kind != kindChosenFolder;
      const int64_t size = file ? static_cast<int64_t>(items[i].content.size()) : 0;
      writer.Add(items[i].kind, items[i].name, size, positions[i]);
      std::string stored;
      StoredNameFromLocal(items[i].name, stored);
      if (copy == 0) entries += Entry(stored, items[i].kind, size, positions[i]);
    }
    writer.Finish();
  }
  if (CloseVolumeSet(0, true) != 0) FuzzFail("cannot close a set");
  const std::string image = ReadSet(base);
  // The volume size is put in hundreds above bit 5: 300 gives 3 << 5 = 96, so the flag byte is
  // 112. An unsplit set gives 0, so the byte is 16.
  const uint8_t split = volumeSize == UnsplitVolumeSize ? 0 : static_cast<uint8_t>(volumeSize / 100) << 5;
  const uint8_t flags = split | 16;  // decrypt after opening
  Seed("archive", std::string(1, char(flags)) + image);
  // Sealed: the units as they are, the comment and the entries in plain.
  const uint8_t form = (compressed ? 4 : 0) | (fullPaths ? 0 : 8);
  // From the first unit up to CommentPos: the header room before it and the comment and name
  // blocks after it are left out.
  const std::string units = image.substr(static_cast<size_t>(unitsStart),
                                         static_cast<size_t>(CommentPos - unitsStart));
  // After the flag byte come the units, the comment and the entries, each as a length-first Piece,
  // then three zero bytes.
  Seed("archive", std::string(1, char(flags | form | 1)) + Piece(units) + Piece(comment) + Piece(entries) +
                      std::string(3, '\0'));
  ResetVolumeSets();
  ResetArchiveHeaderUnit();
  FreePacketBuffer();
  FuzzFolder().Clear();
}

// Entries whose stated sizes no file has: their sum must not wrap.
void HugeSizeSeed() {
  // Each size is 2^62, so the two together make 2^63, one past the largest int64_t.
  const std::string entries = Entry("\\a", kindChosenFile, int64_t{1} << 62, HeaderReserveSize) +
                              Entry("\\b", kindChosenFile, int64_t{1} << 62, HeaderReserveSize);
  Seed("archive", std::string(1, char(16 | 1)) + Piece("") + Piece("") + Piece(entries) + std::string(3, '\0'));
}

void TextSeeds() {
  const std::string plain = "first line\r\nsecond line";
  UseFuzzKey();
  std::string sealed;
  SealText(plain.data(), plain.size(), sealed);
  Seed("text", sealed);
  Seed("text", "QUJD");
}

void KeyFileSeeds() {
  const std::string name = FuzzFolder().In() + "/key";
  // A key file written by WriteKeyFile and read back whole. The second seed is built by hand: byte
  // 12, the twelve characters "twelve bytes", 1100 in 16 bits (0x4C, 0x04), then three bytes.
  WriteKeyFile(name, "the key of a key file");
  Seed("key_file", std::string(1, '\0') + ReadAll(name));
  Seed("key_file", std::string(1, '\1') + std::string(1, char(12)) + "twelve bytes" + U16(1100) + "xyz");
  FuzzFolder().Clear();
}

void BookSeeds() {
  // Folder "1" named "Letters", a document in it pointing at the unit.
  uint8_t folderHead[FolderHeadSize];
  PutFolderHead({1, 7}, folderHead);
  TDocumentHead d;
  // The document starts at BookHeadersSize with length 11, the length of "hello world".
  // FolderLength 1 and TitleLength 5 match the Pieces "1" and "Hello" after its head.
  d.Position = BookHeadersSize;
  d.Length = 11;
  d.Number = 1;
  d.FolderLength = 1;
  d.TitleLength = 5;
  uint8_t documentHead[DocumentHeadSize];
  PutDocumentHead(d, documentHead);
  const std::string records = std::string("\0\1", 2) + std::string(reinterpret_cast<char*>(folderHead), FolderHeadSize) +
                              Piece("1") + Piece("Letters") + std::string("\1\1", 2) +
                              std::string(reinterpret_cast<char*>(documentHead), DocumentHeadSize) + Piece("1") +
                              Piece("Hello");
  Seed("book", std::string(1, '\1') + Piece("hello world") + records);
}

void FileSeeds() {
  Seed("settings", "/home/u\r\n/home/u/chooser\r\n/home/u/out\r\n01111111110111101\r\n");
  Seed("settings", "\n\n\n0111111111011110");
  // Explicit lengths keep the embedded NULs, where a C string would stop at the first one: 7 + 3 +
  // 12 + 12 + 3 = 37 here.
  Seed("command_line", std::string("/k=key\0/e\0/src=/tmp/a\0/dst=/tmp/b\0/w3", 37));
  Seed("command_line", std::string("/kf=k.zlkk\0/d\0/v\0/src=a\0/i", 26));
  Seed("command_line", std::string("/src=a\0/K=late\0/x", 17));

  UseFuzzKey();
  const std::string content = "content of a separately encrypted file";
  // ZlkcCheckLength zero bytes come first, then the content. The whole is sealed with IvBuffer,
  // which UseFuzzKey fixed, as its salt.
  TBytes plain(ZlkcCheckLength, 0);
  plain.insert(plain.end(), content.begin(), content.end());
  Seed("zlkc", std::string(1, '\0') + Str(SealStream(IvBuffer, plain.data(), plain.size())));
  Seed("zlkc", std::string(1, '\1') + content);

  // The report the checksum command would save for "abc".
  const std::string file = FuzzFolder().In() + "/a";
  WriteWholeFile(file, "abc", 3);
  // The list and the folder walk are reset so that the checksum covers only the file just written,
  // holding "abc".
  ResetFileListUnit();
  ResetFolderWalk();
  AppendEntry(kindChosenFile, file, 2, stSettled, 0, 3);
  TChecksumReport report;
  if (ComputeChecksum(report) != csDone) FuzzFail("no checksum");
  Seed("zlks", report.Checksum + "\r\n\r\nqelm-mac\r\n");
  Seed("zlks", report.Checksum.substr(0, 30));
  ResetFileListUnit();
  ResetFolderWalk();
  FuzzFolder().Clear();

  auto entry = [](uint8_t kind, uint8_t status, uint8_t cut, const std::string& name) {
    // Kind - 1, status and cut take one byte each, then the name length in one byte, then the
    // name.
    return std::string{char(kind - 1), char(status), char(cut), char(name.size())} + name;
  };
  Seed("decrypt_target", std::string(1, '\1') + entry(1, 0, 0, "/home/u/docs/") + entry(2, 0, 0, "/home/u/docs/a"));
  Seed("decrypt_target", std::string(1, '\0') + entry(1, 1, 3, "?1/docs/") + entry(4, 1, 3, "?1/docs/sub/a"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  Dir = argv[1];
  TQuietInterface ui;
  // Unit seeds are made with and without compression, each with empty and with repeating content.
  // The archive seeds cover full and relative paths and a set split at 300 bytes.
  for (bool compressed : {false, true}) {
    UnitSeeds("", compressed);
    UnitSeeds("some content that repeats, some content that repeats", compressed);
  }
  SealedBlockSeeds();
  ArchiveSeeds(false, true, "", UnsplitVolumeSize);
  ArchiveSeeds(true, false, "a comment", UnsplitVolumeSize);
  ArchiveSeeds(false, true, "split", 300);
  HugeSizeSeed();
  TextSeeds();
  KeyFileSeeds();
  BookSeeds();
  FileSeeds();
  FreeWorkBuffer();
  return 0;
}
