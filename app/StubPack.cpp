/*
 * Turns a stub program into the stub block and appends that block with its trailer to a program
 * file. WriteStubBlockFile reads the stub program, and MakeStubBlock pads it with zeros to
 * StubProgramRoom and adds the self-check tag; the block is then written through a temporary file.
 * AppendStubBlock reads the block back, checks it with StubBlockIsSound, and writes block and
 * trailer where CheckProgramFile looks for them.
 */
#include "app/StubPack.h"

#include <algorithm>
#include <cstring>

#include "app/StartupRules.h"
#include "platform/Files.h"
#include "sfx/StubTag.h"

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  TFile file = OpenFile(path, ofRead);
  if (!file.IsOpen() || !IsRegularFile(file)) return false;
  const int64_t size = FileSize(file);
  // A size that could not be measured (negative) or is over 2 GiB is refused before the buffer is
  // sized.
  if (size < 0 || size > (int64_t{1} << 31)) return false;
  bytes.resize(static_cast<size_t>(size));
  return ReadExactly(file, bytes.data(), bytes.size());
}

}  // namespace

bool StubBlockIsSound(const uint8_t* block, size_t size) {
  return size == static_cast<size_t>(StubBlockLength) && StubTagMatches(block);
}

int32_t MakeStubBlock(const std::vector<uint8_t>& program, std::vector<uint8_t>& block) {
  // A program of exactly StubProgramRoom bytes fits; the rest of the room stays zero from assign.
  if (program.size() > StubProgramRoom) return spTooLarge;
  block.assign(static_cast<size_t>(StubBlockLength), 0);
  std::copy(program.begin(), program.end(), block.begin());
  // The tag covers the whole room, padding included, and is stored right after it.
  StubSelfCheckTag(block.data(), StubProgramRoom, block.data() + StubProgramRoom);
  return spDone;
}

int32_t WriteStubBlockFile(const std::string& stubPath, const std::string& blockPath) {
  std::vector<uint8_t> program, block;
  if (!ReadWholeFile(stubPath, program)) return spCannotRead;
  if (const int32_t r = MakeStubBlock(program, block); r != spDone) return r;
  // The block is written beside the target and renamed, so blockPath is only ever replaced by a
  // complete block.
  const std::string temporary = blockPath + ".tmp";
  TFile out = OpenFile(temporary, ofCreate);
  const bool written = out.IsOpen() && WriteExactly(out, block.data(), block.size());
  // Close runs even after a failed open or write; on any failure the temporary file is removed.
  if (!out.Close() || !written || !RenameFile(temporary, blockPath)) {
    DeleteFile(temporary);
    return spCannotWrite;
  }
  return spDone;
}

int32_t AppendStubBlock(const std::string& programPath, const std::string& blockPath) {
  std::vector<uint8_t> block;
  if (!ReadWholeFile(blockPath, block)) return spCannotRead;
  if (!StubBlockIsSound(block.data(), block.size())) return spBadBlock;
  // A block found there already (a packed file packed again) is cut off first.
  const TProgramStubCheck earlier = CheckProgramFile(programPath);
  TFile program = OpenFile(programPath, ofReadWrite | ofNoFollow);
  if (!program.IsOpen()) return spCannotRead;
  const int64_t size = FileSize(program);
  // For example, a 1,745,036-byte file with a block at 1,000,000 is cut to 1,000,000, gets the
  // block there and the trailer at 1,745,020, and ends at 1,745,036 again; a file without a block
  // is appended to at its size.
  const int64_t offset = earlier.Found || earlier.Damaged ? earlier.Offset : size;
  const std::string trailer = StubTrailer(offset);
  const bool written = size >= 0 && SetFileLength(program, offset) &&
                       WriteExactlyAt(program, block.data(), block.size(), offset) &&
                       WriteExactlyAt(program, trailer.data(), trailer.size(), offset + StubBlockLength);
  // Close is attempted even after a failed write; either failure gives spCannotWrite.
  return program.Close() && written ? spDone : spCannotWrite;
}
