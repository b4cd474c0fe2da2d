/*
 * Serves the fuzz targets. A fixed key is derived once through the normal key-entry path and
 * copied into WorkKey on every call. A scratch folder under TMPDIR lasts the whole process and is
 * removed at exit. Helpers write files, cut images into volume files and seal plain bytes as salt,
 * ciphertext and tag. The message dialog always gives the neutral answer. Failures go through
 * FuzzFail, which aborts, so the fuzzer sees them as crashes.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "keys/KeySetup.h"

const char* const FuzzKeyText = "fuzz key";

void FuzzFail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

void UseFuzzKey() {
  static uint8_t key[KeyLength];
  static bool made = false;
  // Key entry runs only on the first call. Later calls copy the stored key back, so WorkKey is the
  // same however it changed in between. IvBuffer becomes 0x40, 0x41, ... on every call, so seeds
  // come out the same each run.
  if (!made) {
    BeginKeyEntry();
    if (!CurrentKeyText.Assign(FuzzKeyText)) FuzzFail("the fuzz key was refused");
    AccumulateKey();
    EndKeyEntry(true);
    std::memcpy(key, WorkKey, KeyLength);
    made = true;
  }
  std::memcpy(WorkKey, key, KeyLength);
  for (size_t i = 0; i < IvLength; ++i) IvBuffer[i] = static_cast<uint8_t>(0x40 + i);
}

TFuzzFolder& FuzzFolder() {
  // Never destroyed: the exit handler below still needs it.
  static TFuzzFolder& folder = *[] {
    auto* f = new TFuzzFolder;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) FuzzFail("no scratch folder");
    f->Root = pattern;
    std::filesystem::create_directory(f->In());
    std::filesystem::create_directory(f->Out());
    std::atexit([] { std::error_code e; std::filesystem::remove_all(FuzzFolder().Root, e); });
    return f;
  }();
  return folder;
}

void TFuzzFolder::Clear() {
  std::error_code e;
  // Owner permissions are added to each top entry and to every non-symlink folder below it, so
  // remove_all can enter and empty folders a reader left locked. Errors land in e and are ignored.
  for (const auto& entry : std::filesystem::directory_iterator(Root, e)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, e);
    for (auto it = std::filesystem::recursive_directory_iterator(entry.path(), e);
         it != std::filesystem::recursive_directory_iterator(); it.increment(e))
      if (it->is_directory(e) && !it->is_symlink(e))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, e);
    std::filesystem::remove_all(entry.path(), e);
  }
  std::filesystem::create_directory(In(), e);
  std::filesystem::create_directory(Out(), e);
}

std::vector<std::string> TFuzzFolder::Strays() const {
  std::vector<std::string> strays;
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(Root, e)) {
    const std::string name = entry.path().filename().string();
    if (name != "in" && name != "out") strays.push_back(entry.path().string());
  }
  return strays;
}

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) FuzzFail("cannot create " + path);
  const auto* p = static_cast<const uint8_t*>(data);
  // Loops over partial writes; a write of 0 or an error aborts instead of looping forever.
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) FuzzFail("cannot write " + path);
    p += n;
    size -= static_cast<size_t>(n);
  }
  ::close(fd);
}

void WriteVolumeImage(const std::string& base, const uint8_t* data, size_t size, int64_t volumeSize) {
  int32_t k = 0;
  size_t done = 0;
  // The do-while writes volume 0 even for an empty image. Size 70 with volumeSize 32 gives base
  // (32 bytes), base1 (32) and base2 (6).
  do {
    const size_t n = std::min<size_t>(size - done, static_cast<size_t>(volumeSize));
    WriteWholeFile(k == 0 ? base : base + std::to_string(k), data + done, n);
    done += n;
    ++k;
  } while (done < size);
}

TBytes SealStream(const uint8_t* salt, const uint8_t* plain, size_t size) {
  // The key schedule reads the salt copied into out, and the plain bytes are encrypted in place;
  // the tag is taken from LiveState.MacAcc after FinishMac.
  TBytes out(IvLength + size + MacTagLength);
  std::memcpy(out.data(), salt, IvLength);
  if (size) std::memcpy(out.data() + IvLength, plain, size);
  KeyScheduleKeySaltKey(WorkKey, out.data(), KeyLength, IvLength);
  EncryptWithMac(out.data() + IvLength, static_cast<uint32_t>(size));
  FinishMac();
  std::memcpy(out.data() + IvLength + size, LiveState.MacAcc, MacTagLength);
  return out;
}

int32_t TQuietInterface::MessageDialog(const std::string&, int32_t buttons, int32_t) {
  return NeutralAnswer(buttons);
}
