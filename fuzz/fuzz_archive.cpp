// The archive opener over a volume set written from the input, then the
// decryption of everything it listed into the scratch output folder.
//
// Flags byte: bit 0 sealed, bit 1 self-decrypting form (the stub block is a
// short run of zero bytes: StubLength is set to 64 here), bits 2-3 the
// compression flag and name form a sealed header gets, bit 4 decrypt after
// opening, bits 5-7 the volume size (0 unsplit, else 100 * n bytes).
//
// Unsealed, the rest is the archive image after the stub. Sealed, the rest
// holds plain parts that are sealed here under the fuzz key and laid out as
// the writer lays them out: raw unit bytes, the comment, the entries of the
// file-name block (both copies), then small shifts of the header's
// positions and volume count; the header copies are sealed last. So the
// fuzzer gets past every MAC to the entries, the stored names and the units
// they point to.
#include <cstring>

#include "archive/ArchiveFormat.h"
#include "archive/DecryptArchive.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/OpenArchive.h"
#include "engine/ArchiveHeader.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "fuzz/FuzzSupport.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"

namespace {

constexpr int32_t FuzzStubLength = 64;

void Append(TBytes& image, const TBytes& part) { image.insert(image.end(), part.begin(), part.end()); }

TBytes Sealed(std::string_view plain, uint8_t saltSeed) {
  uint8_t salt[IvLength];
  for (size_t i = 0; i < IvLength; ++i) salt[i] = static_cast<uint8_t>(saltSeed + i * 7);
  return SealStream(salt, reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  TFuzzFolder& folder = FuzzFolder();
  ResetVolumeSets();
  ResetArchiveHeaderUnit();
  ResetFileListUnit();
  ResetOpenArchiveUnit();
  if (!AllocateWorkBuffer()) FuzzFail("no buffers");
  UseFuzzKey();

  TInput in(data, size);
  const uint8_t flags = in.Byte();
  const bool sealed = flags & 1;
  const bool selfDecrypting = flags & 2;
  const bool decrypt = flags & 16;
  const int64_t volumeSize = (flags >> 5) ? 100 * int64_t{flags >> 5} + (selfDecrypting ? FuzzStubLength : 0)
                                          : UnsplitVolumeSize;
  StubLength = FuzzStubLength;
  const std::string path = folder.In() + (selfDecrypting ? "/a.exe" : "/a.zlka");

  TBytes image(selfDecrypting ? FuzzStubLength : 0, 0);
  if (!sealed) {
    const std::string_view rest = in.Rest();
    image.insert(image.end(), rest.begin(), rest.end());
    WriteVolumeImage(path, image.data(), image.size(), volumeSize);
  } else {
    image.resize(image.size() + HeaderReserveSize, 0);
    const std::string_view units = in.Piece();
    image.insert(image.end(), units.begin(), units.end());
    const std::string_view comment = in.Piece();
    const std::string_view entries = in.Piece();
    const int64_t commentPos = static_cast<int64_t>(image.size());
    if (!comment.empty()) Append(image, Sealed(comment, 0x11));
    const int64_t nameBlockPos = static_cast<int64_t>(image.size());
    Append(image, Sealed(entries, 0x22));
    Append(image, Sealed(entries, 0x33));
    WriteVolumeImage(path, image.data(), image.size(), volumeSize);
    const int8_t nameShift = static_cast<int8_t>(in.Byte());
    const int8_t commentShift = static_cast<int8_t>(in.Byte());
    const int8_t countShift = static_cast<int8_t>(in.Byte()) % 4;

    ArchiveCompressed = flags & 4;
    ArchiveFullPaths = !(flags & 8);
    NameBlockPos = nameBlockPos + nameShift;
    CommentPos = commentPos + commentShift;
    TVolumeSet& vs = VolumeSets[0];
    vs.BaseName = path;
    vs.VolumeSize = volumeSize;
    vs.VolumeCount = static_cast<int32_t>((image.size() + volumeSize - 1) / volumeSize) + countShift;
    WriteSelfDecrypting = selfDecrypting;
    CloseVolumeSet(0, true);
    WriteSelfDecrypting = false;
    ResetVolumeSets();
    StubLength = FuzzStubLength;
    UseFuzzKey();
  }

  TOpenArchive& archive = OpenArchive;
  archive = {};
  archive.Path = path;
  archive.Folder = folder.In();
  archive.SelfDecrypting = selfDecrypting;
  const int32_t opened = OpenArchiveHeader(orInteractive, archive);
  if (opened != oaOpened && FileList.Head) FuzzFail("a failed open left a list");
  if (opened == oaOpened && decrypt && BuildRootIndex()) {
    for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
      e->Selection = selDecrypt;
      if (!archive.FullPaths) {
        e->Status = stRelative;
        e->StoredPath = std::to_string(e->Path.find('/') + 1);
      }
    }
    const std::string out = folder.Out();
    SetDriveProbe([](const std::string&, TTargetDrive&) { return false; });
    SetDecryptLocationHandler([&out](TDecryptLocationRequest& r) {
      r.ToFolder = true;
      r.Folder = out;
      r.OpenFolder = false;
      return true;
    });
    uint8_t key[KeyLength];
    std::memcpy(key, WorkKey, KeyLength);
    DecryptArchive(archive, key);
    SetDecryptLocationHandler(nullptr);
    SetDriveProbe(nullptr);
  }
  if (!folder.Strays().empty()) FuzzFail("output outside the chosen folder: " + folder.Strays()[0]);
  ResetOpenArchiveUnit();
  ResetFileListUnit();
  ResetVolumeSets();
  ResetArchiveHeaderUnit();
  FreePacketBuffer();
  folder.Clear();
  return 0;
}
