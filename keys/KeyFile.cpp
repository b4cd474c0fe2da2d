/*
 * Writes and reads key files. A key is written as one padded block three times, followed by a
 * marker block, into an owner-only file, which is then marked read-only and read back to check
 * every copy. Reading accepts only a regular file that is not a link and that no other user could
 * have written. It reads one to three copies depending on the file size, asks the user when the
 * copies differ, and puts the text before the last '<' into CurrentKeyText. KeyFileLoadResult
 * keeps the outcome of the last load, and an installed copy reader can replace the positioned
 * reads.
 */
#include "keys/KeyFile.h"

#include "dialogs/UserInterface.h"
#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"
#include "platform/Attributes.h"
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Reset to KeyFileNotChosen at the start of each ReadKeyFile, then set to loaded or to a load
// error.
int32_t KeyFileLoadResult = KeyFileNotChosen;

namespace {

// Set by SetKeyCopyReader; when it is null, ReadExactlyAt does the positioned reads.
TKeyCopyReader CopyReader = nullptr;

// Sets the shared DefaultButton only for this one question and resets it to 0 afterwards. With no
// Ask callback, the standard message dialog asks instead.
int32_t AskWith(const TKeyFileAsk& Ask, const std::string& Text, int32_t Buttons, int32_t Kind,
                int32_t Default = 0) {
  DefaultButton = Default;
  const int32_t answer = Ask ? Ask(Text, Buttons, Kind) : ShowMessageDialog(Text, Buttons, Kind);
  DefaultButton = 0;
  return answer;
}

bool ReadCopy(TFile& File, void* Buffer, size_t Count, int64_t Position) {
  return CopyReader ? CopyReader(File, Buffer, Count, Position)
                    : ReadExactlyAt(File, Buffer, Count, Position);
}

int32_t WriteBlocks(const std::string& Name, const char (&Block)[KeyBlockSize]) {
  // Owner-only from the moment the name exists: nobody else can open it and
  // wait for the key.
  TFile file = OpenFile(Name, ofCreate | ofNoFollow | ofWriteThrough, S_IRUSR | S_IWUSR);
  if (!file.IsOpen()) return KeyFileWriteFailed;
  // A reused existing file keeps its permissions: narrow them before a single
  // key byte is written.
  struct stat st {};
  // A failed fstat or fchmod ends as a write failure. Permissions are narrowed only when group or
  // others hold any bit.
  int32_t r = ::fstat(file.Fd(), &st) == 0 ? KeyFileWritten : KeyFileWriteFailed;
  if (r == KeyFileWritten && (st.st_mode & 0077) != 0 && ::fchmod(file.Fd(), S_IRUSR | S_IWUSR) != 0)
    r = KeyFileWriteFailed;
  // Three equal key blocks followed by the marker block, each KeyBlockSize long; writing stops at
  // the first failure.
  const char* blocks[4] = {Block, Block, Block, KeyFileMarkerBlock.data()};
  for (const char* b : blocks)
    if (r == KeyFileWritten && !WriteExactly(file, b, KeyBlockSize)) r = KeyFileWriteFailed;
  if (!file.Close()) r = KeyFileWriteFailed;  // the sync or the close failed
  return r;
}

// Reads the whole file back. It compares the first KeyCopyReadSize bytes of each copy with the
// block and checks the full marker block, and it wipes the buffer on every return.
int32_t VerifyBlocks(const std::string& Name, const char (&Block)[KeyBlockSize]) {
  char back[KeyFileSize] = {};
  TWipeOnExit guard(back);
  TFile file = OpenFile(Name, ofRead | ofNoFollow);
  const bool read = file.IsOpen() && ReadExactly(file, back, sizeof back);
  file.Close();
  if (!read) return KeyFileReadBackFailed;
  for (size_t copy = 0; copy < 3; ++copy)
    if (std::memcmp(back + copy * KeyBlockSize, Block, KeyCopyReadSize) != 0) return KeyFileVerifyFailed;
  if (std::memcmp(back + 3 * KeyBlockSize, KeyFileMarkerBlock.data(), KeyBlockSize) != 0)
    return KeyFileVerifyFailed;
  return KeyFileWritten;
}

// Turns a WriteKeyFile result into a message. Success is shown only when ReportSuccess is set, and
// any code not listed, such as a failed verification, asks the user to save again.
void ReportWrite(int32_t r, const std::string& Name, bool ReportSuccess, const TKeyFileAsk& Ask) {
  switch (r) {
    case KeyFileWritten:
      if (ReportSuccess) AskWith(Ask, "Key successfully written to file " + Name, mbOK, mkInformation);
      break;
    case KeyFileWriteFailed:
      AskWith(Ask, "Error in writing key to file " + Name, mbOK, mkError);
      break;
    case KeyFileReadOnlyFailed:
      AskWith(Ask,
              "Key was successfully written to file but error occurred when trying to set the Read Only "
              "attribute for the key file " + Name + ". Check this file",
              mbOK, mkCaution);
      break;
    case KeyFileReadBackFailed:
      AskWith(Ask, "Error in reading from created key file " + Name + ". Check this file", mbOK, mkError);
      break;
    default:
      AskWith(Ask, "Key reads with ERRORS from created key file " + Name + ". Save key again", mbOK, mkError);
      break;
  }
}

// The copy to use among those that were read (indexes into Copies); the user
// chooses when they differ. A copy that could not be read takes no part.
int ChooseCopy(const uint8_t (&Copies)[3][KeyCopyReadSize], const bool (&Read)[3], const std::string& Name,
               const TKeyFileAsk& Ask) {
  // good lists the indexes of the copies that were read, in order. For example, Read = {false,
  // true, true} gives good = {1, 2} and count = 2. ReadKeyFile calls this only after at least one
  // copy was read, so good[0] is always set.
  int good[3], count = 0;
  for (int i = 0; i < 3; ++i)
    if (Read[i]) good[count++] = i;
  auto differ = [&](int a, int b) { return std::memcmp(Copies[good[a]], Copies[good[b]], KeyCopyReadSize) != 0; };
  if (count == 2 && differ(0, 1)) {
    const int32_t answer = AskWith(Ask,
                                   "CAUTION! Two copies of key read from file " + Name +
                                       " are DIFFERENT! To use 1st copy press OK. To use 2nd copy press Yes",
                                   mbOK | mbYes, mkError);
    // Any answer other than Yes picks the first readable copy.
    return answer == mbYes ? good[1] : good[0];
  }
  if (count == 3 && (differ(0, 1) || differ(0, 2) || differ(1, 2))) {
    const int32_t answer =
        AskWith(Ask,
                "CAUTION! Three copies of key read from file " + Name +
                    " are DIFFERENT! To use 1st copy press Continue. To use 2nd copy press OK. To use 3rd copy "
                    "press Yes",
                mbContinue | mbOK | mbYes, mkError);
    // Continue, or any other answer besides OK and Yes, picks the first readable copy.
    return answer == mbOK ? good[1] : answer == mbYes ? good[2] : good[0];
  }
  return good[0];
}

// Every failed load wipes the current key, so a failure never leaves an earlier key in place.
int32_t LoadFailed() {
  CurrentKeyText.Wipe();
  KeyFileLoadResult = KeyFileLoadError;
  return KeyFileLoadResult;
}

}  // namespace

// Lays out the key bytes, then '<', then '-' up to KeyBlockSize. For example, "abc" becomes "abc<"
// followed by KeyBlockSize-4 dashes. The caller keeps Key within MaxKeyTextLength.
void BuildKeyBlock(std::string_view Key, char (&Block)[KeyBlockSize]) {
  std::memcpy(Block, Key.data(), Key.size());
  Block[Key.size()] = '<';
  std::memset(Block + Key.size() + 1, '-', KeyBlockSize - Key.size() - 1);
}

// If the read-only attribute cannot be set, that result is returned only when the read-back check
// passes; a failed read-back outranks it.
int32_t WriteKeyFile(const std::string& Name, std::string_view Key) {
  if (Key.empty() || Key.size() > MaxKeyTextLength) return KeyFileWriteFailed;
  char block[KeyBlockSize];
  TWipeOnExit guard(block);
  BuildKeyBlock(Key, block);

  int32_t r = WriteBlocks(Name, block);
  if (r != KeyFileWritten) return r;
  if (!SetFileAttributes(Name, faReadOnly | faArchive)) r = KeyFileReadOnlyFailed;
  const int32_t verified = VerifyBlocks(Name, block);
  return verified != KeyFileWritten ? verified : r;
}

// Replacing an existing file needs Yes and then Continue, and both questions default to No. Any
// other answer keeps the old file.
int32_t SaveKeyFile(const std::string& Name, std::string_view Key, bool ReportSuccess, const TKeyFileAsk& Ask) {
  if (Name.empty()) {
    AskWith(Ask, "Please input file name for the key - use 'Save key' button", mbOK, mkCaution);
    return KeyFileNotSaved;
  }
  if (FolderExists(Name)) {
    AskWith(Ask,
            "There exists folder " + Name + " with the same name as selected name of key file. Change file name",
            mbOK, mkCaution);
    return KeyFileNotSaved;
  }
  if (FileExists(Name)) {
    const bool replace =
        AskWith(Ask,
                "File " + Name +
                    " already EXISTS. Make sure it does not contain a needed key. OVERWRITE the file with the new "
                    "key file?",
                mbYes | mbNo | mbCancel, mkCaution, mbNo) == mbYes &&
        AskWith(Ask,
                "Existing key file " + Name + " will be DELETED and a NEW key will be saved in this file. Continue?",
                mbContinue | mbNo | mbCancel, mkCaution, mbNo) == mbContinue;
    if (!replace) {
      AskWith(Ask, "Key was NOT saved", mbOK, mkCaution);
      return KeyFileNotSaved;
    }
    // The read-only attribute is cleared before WriteKeyFile reopens the existing file.
    ClearReadOnlyAttribute(Name);
  }
  const int32_t r = WriteKeyFile(Name, Key);
  ReportWrite(r, Name, ReportSuccess, Ask);
  return r;
}

int32_t ReadKeyFile(const std::string& Name, const TKeyFileAsk& Ask) {
  KeyFileLoadResult = KeyFileNotChosen;
  uint8_t copies[3][KeyCopyReadSize] = {};
  TWipeOnExit guard(copies);

  TFile file;
  for (;;) {
    // A FIFO would wait for a writer, a device would never end, and a link
    // could lead anywhere: only the regular file itself is read.
    file = OpenFile(Name, ofRead | ofNoFollow | ofNoWait);
    if (file.IsOpen() && !IsRegularFile(file)) {
      AskWith(Ask, "Key file " + Name + " is not a regular file", mbOK, mkError);
      return LoadFailed();
    }
    // Another user who owns the file or may write in it could have put a
    // key there that they know.
    if (const TFolderDoubt doubt = file.IsOpen() ? OpenFileDoubt(file.Fd()) : TFolderDoubt::None;
        doubt != TFolderDoubt::None) {
      AskWith(Ask,
              "Key file " + Name + " " + DoubtReason(doubt) +
                  ". A key file that another user could have written is not loaded",
              mbOK, mkError);
      return LoadFailed();
    }
    // A no-follow open of a symbolic link fails with ELOOP; any other open failure falls through
    // to the retry question.
    if (!file.IsOpen() && errno == ELOOP) {
      AskWith(Ask, "Key file " + Name + " is a symbolic link. Links are not followed.", mbOK, mkError);
      return LoadFailed();
    }
    if (file.IsOpen()) break;
    // Any answer other than Retry ends the load as a failure.
    if (AskWith(Ask, "No access in opening key file " + Name, mbOK | mbRetry, mkError) != mbRetry)
      return LoadFailed();
  }

  bool read[3] = {};
  for (;;) {
    const int64_t size = FileSize(file);
    // For example, a file of 2204 bytes or more gives 3 copies, 1180 to 2203 bytes gives 2, and
    // anything smaller gives 1. Copy i is read at i * KeyBlockSize.
    const int expected = size > 2203 ? 3 : size > 1179 ? 2 : 1;
    int failed = 0;
    for (int i = 0; i < expected; ++i) {
      read[i] = ReadCopy(file, copies[i], KeyCopyReadSize, int64_t(i) * KeyBlockSize);
      if (!read[i]) ++failed;
    }
    // The load continues as long as at least one expected copy was read. A retry reads the size
    // again before trying.
    if (failed < expected) break;
    const std::string text = expected == 1 ? "No access in reading key from file " + Name
                                           : "No access in reading all " + std::to_string(expected) +
                                                 " copies of key from file " + Name;
    if (AskWith(Ask, text, mbOK | mbRetry, mkError) != mbRetry) {
      file.Close();
      return LoadFailed();
    }
  }
  file.Close();

  // Searches for the last '<', so a '<' inside the key stays part of it. A copy with no '<', or
  // with '<' as its first byte (an empty key), is rejected.
  const uint8_t* chosen = copies[ChooseCopy(copies, read, Name, Ask)];
  size_t separator = KeyCopyReadSize;
  for (size_t i = KeyCopyReadSize; i-- > 0;)
    if (chosen[i] == '<') {
      separator = i;
      break;
    }
  if (separator == KeyCopyReadSize || separator == 0) {
    AskWith(Ask, "Key loaded from file " + Name + " has incorrect format", mbOK, mkError);
    return LoadFailed();
  }
  if (!CurrentKeyText.Assign(std::string_view(reinterpret_cast<const char*>(chosen), separator)))
    return LoadFailed();  // cannot happen: at most 155 bytes stand before the last of 156
  KeyFileLoadResult = KeyFileLoaded;
  return KeyFileLoadResult;
}

void SetKeyCopyReader(TKeyCopyReader Reader) { CopyReader = Reader; }

// Returns the unit to its start state, with no load result and plain positioned reads.
void ResetKeyFileUnit() {
  KeyFileLoadResult = KeyFileNotChosen;
  CopyReader = nullptr;
}
