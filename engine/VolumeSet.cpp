#include "engine/VolumeSet.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/Attributes.h"
#include "platform/Folders.h"
#include "platform/ProgramPath.h"

TVolumeSet VolumeSets[2];
int32_t StubLength = StubBlockSize;
int32_t StubOffset = -1;
bool WriteSelfDecrypting = false;
bool ReadSelfDecrypting = false;

namespace {

TVolumeSet* SetOf(int32_t set) { return set == 0 || set == 1 ? &VolumeSets[set] : nullptr; }

// A set that can move data: a file is open and the volume size divides.
TVolumeSet* OpenSetOf(int32_t set) {
  TVolumeSet* vs = SetOf(set);
  return vs && vs->File.IsOpen() && vs->OpenVolume >= 0 && vs->VolumeSize > 0 ? vs : nullptr;
}

// Makes next the open volume. The new file is opened before the old one is
// closed, so a volume that cannot be opened leaves the set where it was.
// Returns false when the open failed or the old (written) file failed to close.
bool SwitchVolume(TVolumeSet& vs, int32_t next, TFile&& file) {
  if (!file.IsOpen()) return false;
  const bool closed = vs.File.Close();
  vs.File = std::move(file);
  vs.OpenVolume = next;
  return closed;
}

// The attribute rule, then deletion.
bool DeleteVolumeFile(const std::string& name) {
  ClearReadOnlyAttribute(name);
  return DeleteFile(name);
}

// Copies the stub block out of the program's own file.
bool CopyStubBlock(TFile& target) {
  if (StubOffset < 0 || StubLength < 0) return false;
  TFile program = OpenFile(ProgramFilePath(), ofRead);
  if (!program.IsOpen() || !SeekFile(program, StubOffset)) return false;
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(StubLength, VolumeCopyChunk)));
  for (int32_t left = StubLength; left > 0;) {
    const int32_t n = std::min(left, VolumeCopyChunk);
    if (!ReadExactly(program, chunk.data(), static_cast<size_t>(n)) ||
        !WriteExactly(target, chunk.data(), static_cast<size_t>(n)))
      return false;
    left -= n;
  }
  return true;
}

}  // namespace

int64_t GetFileSize64(TFile& file) { return FileSize(file); }

int32_t SeekFile64(TFile& file, int64_t position) { return SeekFile(file, position) ? 0 : -1; }

int64_t FilePosition64(TFile& file) { return FilePosition(file); }

int32_t TruncateFileHere(TFile& file) { return SetEndOfFile(file) ? 0 : -1; }

std::string VolumeName(const std::string& base, int32_t k) {
  return k == 0 ? base : base + std::to_string(k);
}

std::string TemporaryName(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? "~" + name : name.substr(0, slash + 1) + "~" + name.substr(slash + 1);
}

int32_t CreateVolumeSet(int32_t set, const std::string& name, int64_t volumeSize) {
  TVolumeSet* vs = SetOf(set);
  if (!vs) return 1;
  // Volume 0 starts with the stub block and the header room; the header
  // copies are read and written inside the base file, so they must fit in it.
  const int64_t start = (WriteSelfDecrypting ? int64_t{StubLength} : 0) + HeaderReserveSize;
  if (volumeSize < start) return 1;
  vs->File = TFile();
  vs->OpenVolume = -1;
  vs->BaseName = name;
  if (FileExists(name)) DeleteVolumeFile(name);
  TFile file = OpenFile(name, ofCreate | ofNoFollow);
  if (!file.IsOpen()) return 1;
  static const uint8_t reserve[HeaderReserveSize] = {};
  if ((WriteSelfDecrypting && !CopyStubBlock(file)) || !WriteExactly(file, reserve, sizeof reserve)) {
    // A file that could not be made (a full disk) is not left behind as if
    // it were an archive.
    file.MarkSynced();
    file.Close();
    DeleteFile(name);
    return 1;
  }
  vs->File = std::move(file);
  vs->VolumeSize = volumeSize;
  vs->VolumeCount = 1;
  vs->OpenVolume = 0;
  DeleteSpareVolumes(set, 1, false);
  return 0;
}

void DeleteSpareVolumes(int32_t set, int32_t first, bool temporary) {
  TVolumeSet* vs = SetOf(set);
  if (!vs || first < 1) return;
  for (int32_t k = first; k < INT32_MAX; ++k) {
    const std::string v = VolumeName(vs->BaseName, k);
    const std::string name = temporary ? TemporaryName(v) : v;
    if (!FileExists(name)) return;
    DeleteVolumeFile(name);
  }
}

namespace {

// The loop shared by reading and writing: move what still fits into the open
// volume, then go on in the next one. transfer(pointer, n) moves n bytes of
// the open file; openNext(number) opens volume number, or fails.
template <typename Byte, typename Transfer, typename OpenNext>
int32_t StepThroughVolumes(TVolumeSet& vs, Byte* p, int32_t count, Transfer transfer, OpenNext openNext) {
  while (count > 0) {
    const int64_t pos = FilePosition64(vs.File);
    if (pos < 0 || pos > vs.VolumeSize) return 1;
    if (pos + count <= vs.VolumeSize) return transfer(p, count) ? 0 : 1;
    const int32_t fit = static_cast<int32_t>(vs.VolumeSize - pos);
    if (fit > 0 && !transfer(p, fit)) return 1;
    p += fit;
    count -= fit;
    if (vs.OpenVolume == INT32_MAX || !openNext(vs.OpenVolume + 1)) return 1;
  }
  return 0;
}

}  // namespace

int32_t WriteVolumes(int32_t set, const void* buffer, int32_t count, int32_t mode) {
  TVolumeSet* vs = OpenSetOf(set);
  if (!vs || count < 0) return 1;
  auto write = [vs](const uint8_t* p, int32_t n) { return WriteExactly(vs->File, p, static_cast<size_t>(n)); };
  auto openNext = [vs, mode](int32_t next) {
    const std::string name = VolumeName(vs->BaseName, next);
    const bool fresh = mode == wmAppend || next >= vs->VolumeCount;
    if (fresh) ClearReadOnlyAttribute(name);
    TFile file = OpenFile(name, (fresh ? ofCreate : ofReadWrite) | ofNoFollow);
    const bool opened = file.IsOpen();
    const bool switched = SwitchVolume(*vs, next, std::move(file));
    if (opened && next >= vs->VolumeCount) vs->VolumeCount = next + 1;
    return switched;
  };
  return StepThroughVolumes(*vs, static_cast<const uint8_t*>(buffer), count, write, openNext);
}

int32_t ReadVolumes(int32_t set, void* buffer, int32_t count) {
  TVolumeSet* vs = OpenSetOf(set);
  if (!vs || count < 0) return 1;
  auto read = [vs](uint8_t* p, int32_t n) { return ReadExactly(vs->File, p, static_cast<size_t>(n)); };
  auto openNext = [vs](int32_t next) {
    return SwitchVolume(*vs, next, OpenFile(VolumeName(vs->BaseName, next), ofRead));
  };
  return StepThroughVolumes(*vs, static_cast<uint8_t*>(buffer), count, read, openNext);
}

int64_t VolumeSetPosition(int32_t set) {
  TVolumeSet* vs = OpenSetOf(set);
  if (!vs) return -1;
  const int64_t pos = FilePosition64(vs->File);
  int64_t start, result;
  if (pos < 0 || __builtin_mul_overflow(int64_t{vs->OpenVolume}, vs->VolumeSize, &start) ||
      __builtin_add_overflow(start, pos, &result))
    return -1;
  return result;
}

int32_t SeekVolumeSet(int32_t set, bool writable, int64_t target) {
  TVolumeSet* vs = OpenSetOf(set);
  const int64_t current = VolumeSetPosition(set);
  if (!vs || current < 0 || target < 0) return -1;
  if (current == target) return 0;
  int64_t k = target / vs->VolumeSize;
  int64_t offset = target % vs->VolumeSize;
  // The end of a set whose last volume is full lies at the end of that
  // volume, where writing leaves it too; the volume after it does not exist
  // until the next byte is written.
  const bool atEnd = offset == 0 && k > 0 && k == vs->VolumeCount;
  if (atEnd) {
    --k;
    offset = vs->VolumeSize;
  }
  if (k > INT32_MAX) return -1;
  TFile file;
  if (k != vs->OpenVolume) {
    file = OpenFile(VolumeName(vs->BaseName, static_cast<int32_t>(k)), writable ? ofReadWrite | ofNoFollow : ofRead);
    if (!file.IsOpen()) return -1;
  }
  if (atEnd && GetFileSize64(file.IsOpen() ? file : vs->File) != vs->VolumeSize) return -1;
  int32_t result = 0;
  if (file.IsOpen() && !SwitchVolume(*vs, static_cast<int32_t>(k), std::move(file))) result = -1;
  return SeekFile64(vs->File, offset) == 0 ? result : -1;
}

int64_t VolumeSetSize(int32_t set) {
  TVolumeSet* vs = SetOf(set);
  if (!vs || vs->VolumeCount < 1 || vs->VolumeSize <= 0) return -1;
  const int32_t last = vs->VolumeCount - 1;
  int64_t lastSize;
  if (vs->OpenVolume == last && vs->File.IsOpen()) {
    lastSize = GetFileSize64(vs->File);
  } else {
    TFile file = OpenFile(VolumeName(vs->BaseName, last), ofRead);
    lastSize = file.IsOpen() ? GetFileSize64(file) : -1;
  }
  int64_t full, total;
  if (lastSize < 0 || __builtin_mul_overflow(int64_t{last}, vs->VolumeSize, &full) ||
      __builtin_add_overflow(full, lastSize, &total))
    return -1;
  return total;
}

int64_t VolumeSetBytesOnDisk(int32_t set) {
  TVolumeSet* vs = SetOf(set);
  if (!vs || vs->VolumeCount < 1 || vs->VolumeSize <= 0) return -1;
  // One listing of the folder, not a probe per volume: a header may claim
  // any number of volumes.
  const auto slash = vs->BaseName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : vs->BaseName.substr(0, slash);
  const std::string base = slash == std::string::npos ? vs->BaseName : vs->BaseName.substr(slash + 1);
  TFolderListing listing;
  if (ListFolder(folder.empty() ? "/" : folder, listing) != 0) return -1;
  int64_t total = 0;
  for (const TFolderItem& item : listing.Items) {
    if (!item.Name.starts_with(base)) continue;
    const std::string number = item.Name.substr(base.size());
    if (!number.empty()) {
      if (number.size() > 10 || number[0] == '0' ||
          number.find_first_not_of("0123456789") != std::string::npos ||
          std::stoll(number) >= vs->VolumeCount)
        continue;
    }
    int64_t size = item.Size;
    if (item.Type == TItemType::Link) size = FileSizeOf(folder + "/" + item.Name);
    else if (item.Type != TItemType::File) size = 0;
    if (size > 0 && __builtin_add_overflow(total, std::min(size, vs->VolumeSize), &total)) return INT64_MAX;
  }
  return total;
}

int32_t TruncateVolumeSet(int32_t set) {
  TVolumeSet* vs = OpenSetOf(set);
  if (!vs || TruncateFileHere(vs->File) != 0) return -1;
  for (int32_t k = vs->OpenVolume + 1; k < vs->VolumeCount; ++k)
    if (!DeleteVolumeFile(VolumeName(vs->BaseName, k))) return 2;
  vs->VolumeCount = vs->OpenVolume + 1;
  return 0;
}

int32_t DeleteVolumeSet(int32_t set) {
  TVolumeSet* vs = SetOf(set);
  if (!vs) return 1;
  int32_t result = 0;
  for (int32_t k = 0; k < vs->VolumeCount; ++k)
    if (!DeleteVolumeFile(VolumeName(vs->BaseName, k))) result = 1;
  return result;
}

int32_t RenameVolumeSet(int32_t set, int32_t target) {
  TVolumeSet* vs = SetOf(set);
  TVolumeSet* to = target >= 0 ? SetOf(target) : nullptr;
  if (!vs || (target >= 0 && !to)) return 1;
  const std::string newBase = to ? to->BaseName : TemporaryName(vs->BaseName);
  // rename() replaces an existing destination in one step, so a destination
  // that is the source itself (same name or a hard link) is never deleted.
  auto renameOne = [](const std::string& from, const std::string& dest) {
    ClearReadOnlyAttribute(from);
    if (!RenameFile(from, dest)) return false;
    SetFileAttributes(dest, faArchive | faReadOnly);
    return true;
  };
  int32_t k = 0;
  while (k < vs->VolumeCount && renameOne(VolumeName(vs->BaseName, k), VolumeName(newBase, k))) ++k;
  if (k < vs->VolumeCount) {
    while (k-- > 0) renameOne(VolumeName(newBase, k), VolumeName(vs->BaseName, k));
    return 1;
  }
  // Numbered volumes of an older, longer set under the new names are stale.
  vs->BaseName = newBase;
  DeleteSpareVolumes(set, vs->VolumeCount, false);
  return 0;
}

int32_t CloseVolumeFile(int32_t set) {
  TVolumeSet* vs = SetOf(set);
  if (!vs) return 1;
  const bool ok = vs->File.Close();
  vs->OpenVolume = -1;
  return ok ? 0 : 1;
}

void ResetVolumeSets() {
  for (TVolumeSet& vs : VolumeSets) vs = TVolumeSet();
  StubLength = StubBlockSize;
  StubOffset = -1;
  WriteSelfDecrypting = false;
  ReadSelfDecrypting = false;
}

TVolumeReader::TVolumeReader(int32_t set) {
  if (const TVolumeSet* vs = OpenSetOf(set)) {
    base_ = vs->BaseName;
    volumeSize_ = vs->VolumeSize;
    volumeCount_ = vs->VolumeCount;
  }
}

bool TVolumeReader::Read(int64_t position, void* buffer, int32_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  if (volumeSize_ <= 0 || position < 0 || count < 0) return false;
  while (count > 0) {
    const int64_t k = position / volumeSize_;
    const int64_t offset = position % volumeSize_;
    if (k >= volumeCount_) return false;
    if (k != open_) {
      file_ = OpenFile(VolumeName(base_, static_cast<int32_t>(k)), ofRead);
      open_ = file_.IsOpen() ? static_cast<int32_t>(k) : -1;
      if (open_ < 0) return false;
    }
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, volumeSize_ - offset));
    if (!ReadExactlyAt(file_, p, static_cast<size_t>(n), offset)) return false;
    p += n;
    position += n;
    count -= n;
  }
  return true;
}
