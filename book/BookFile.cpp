/*
 * Keeps an encrypted book's folder list and document list in memory, and reads or rewrites the
 * book file they describe. Opening a book reads two header copies and two copies of each list,
 * keeping the first copy that passes its MAC. DeszyfrujRozdzial decrypts one document unit on
 * demand. SzyfrujRozdzial rewrites the whole book in one order: document units, then two copies of
 * the folder and document lists, then the two headers over a zeroed start, followed by a sync and
 * a commit. WorkKey and LiveState are scratch shared by every step and wiped when each operation
 * ends, while BookKey holds the key the book file on disk is encrypted under.
 */
#include "book/BookFile.h"

#include "book/BookFormat.h"
#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "keys/KeyRequest.h"
#include "mainwindow/MainWindowState.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <new>

// Empty or "?" means the book has no file yet (see BookHasFile), so a save writes a new book
// directly.
std::string BookFileName;
std::string TargetFileName;
// Set once a book opens or a new book is keyed, replaced after a successful key change, and wiped
// when opening fails or a new book's first save fails.
uint8_t BookKey[KeyLength] = {};
TSecretString CurrentBookFolder;
// Points into BookDocuments. std::list keeps record addresses stable across insertions, so this
// pointer and the snapshot's pointers stay valid until the record itself is erased.
TBookDocument* OpenDocument = nullptr;
TSecretString ContentBuffer;
// Bits set when the user answers Ignore in DeszyfrujRozdzial; while set, later read or MAC errors
// of that kind show no dialog until ResetBookFileUnit.
int32_t IgnoreFlags = 0;
// Button returned by the last dialog DeszyfrujRozdzial showed, or 0 when the last call showed
// none.
int32_t DocumentErrorAnswer = 0;
std::list<TBookDocument> BookDocuments;
std::list<TBookFolder> BookFolders;

namespace {

// When a hook is set and returns true for a stage, WriteBook treats that stage as a write failure,
// so each late step of a save can be made to fail on demand.
TBookFaultHook FaultHook = nullptr;
bool Fault(TBookFault Stage) { return FaultHook && FaultHook(Stage); }

// Documents move through this much memory at a time, so a book of any size
// is written without holding a whole document.
constexpr size_t ChunkSize = size_t(1) << 20;
using TChunk = std::vector<uint8_t, TWipingAllocator<uint8_t>>;

// Shows a message whose text may name a title or a folder, and wipes the text.
int32_t Say(std::initializer_list<std::string_view> Parts, int32_t Buttons, int32_t Kind) {
  // Parts are joined in the given order. The joined copy is wiped after the dialog closes, and the
  // pressed button is returned.
  std::string text;
  for (std::string_view part : Parts) text += part;
  const int32_t answer = ShowMessageDialog(text, Buttons, Kind);
  WipeString(text);
  return answer;
}

// The working key and the cipher state end with every read and write.
struct TScratchWipe {
  // Declared first in each entry point, so every return path, early or late, also wipes the
  // scratch key and cipher state.
  ~TScratchWipe() {
    WipeBytes(WorkKey, sizeof WorkKey);
    WipeState(LiveState);
  }
};

// Folder paths use backslashes: "1\2\3" gives "1\2", and "1" gives an empty view, which stands for
// the main folder.
std::string_view ParentPath(std::string_view Path) {
  const size_t slash = Path.rfind('\\');
  return slash == std::string_view::npos ? std::string_view() : Path.substr(0, slash);
}

// ---- Reading ----------------------------------------------------------------

enum TCopyResult { crGood, crUnreadable, crMacFailed };

// One copy of the folder list or the document list. Records are stored only
// when take is set (the list then starts empty).
TCopyResult ReadListCopy(TFile& File, int64_t FileSize, int64_t Start, int64_t End, bool Documents, bool Take) {
  // Clearing when Take is set replaces any partial records left by an earlier copy that failed.
  // Records stored from a copy that later fails its MAC stay in the list. The result is
  // crUnreadable for bad bounds or a short read, and crMacFailed when the stored tag differs from
  // the MAC built over every decrypted head and string.
  if (Take) Documents ? ClearListbMega() : ClearListfMega();
  if (!ListBoundsUsable(Start, End, FileSize)) return crUnreadable;
  uint8_t vector[IvLength];
  uint8_t head[DocumentHeadSize];
  uint8_t tag[MacTagLength];
  TWipeOnExit headWipe(head);
  if (!ReadExactlyAt(File, vector, sizeof vector, Start)) return crUnreadable;
  // Keying from WorkKey and this copy's own vector restarts LiveState, so the MAC covers only this
  // copy's records.
  KeyScheduleKeySaltKey(WorkKey, vector, KeyLength, IvLength);

  // The head buffer is sized for a document head and reused for folder heads, but only headSize
  // bytes are read and decrypted.
  const size_t headSize = Documents ? DocumentHeadSize : FolderHeadSize;
  TSecretString first, second;
  int64_t position = Start + IvLength;
  // Records follow one another until only room for the tag is left before End; the tag sits right
  // after the last record.
  while (position + MacTagLength < End) {
    if (!ReadExactlyAt(File, head, headSize, position)) return crUnreadable;
    position += headSize;
    DecryptWithMac(head, static_cast<uint32_t>(headSize));
    TDocumentHead document;
    int32_t firstLength, secondLength;
    if (Documents) {
      document = GetDocumentHead(head);
      // The lengths come from decrypted but not yet verified data, so they pass through
      // ClampStringLength before they size the string buffers.
      firstLength = ClampStringLength(document.FolderLength);
      secondLength = ClampStringLength(document.TitleLength);
    } else {
      const TFolderHead folder = GetFolderHead(head);
      firstLength = ClampStringLength(folder.PathLength);
      secondLength = ClampStringLength(folder.NameLength);
    }
    first.assign(firstLength, '\0');
    second.assign(secondLength, '\0');
    if (!ReadExactlyAt(File, first.data(), first.size(), position)) return crUnreadable;
    position += firstLength;
    if (!ReadExactlyAt(File, second.data(), second.size(), position)) return crUnreadable;
    position += secondLength;
    DecryptWithMac(reinterpret_cast<uint8_t*>(first.data()), firstLength);
    DecryptWithMac(reinterpret_cast<uint8_t*>(second.data()), secondLength);
    // A copy that is not taken is still fully decrypted, because its MAC can only be checked over
    // every byte.
    if (!Take) continue;
    if (Documents) {
      TBookDocument& d = ListbDatAdd(first, second, 0);
      d.Position = document.Position;
      d.Length = document.Length;
      d.Number = document.Number;
    } else {
      BFolAdd(first, second);
    }
  }
  // The tag is read from where the records ended, not from End, so records that overrun the bounds
  // also show up as a mismatch.
  FinishMac();
  if (!ReadExactlyAt(File, tag, sizeof tag, position)) return crUnreadable;
  return std::memcmp(tag, LiveState.MacAcc, MacTagLength) == 0 ? crGood : crMacFailed;
}

int32_t ReadBook() {
  // Runs in three phases: open and read the header block (retry or break), find a key that opens a
  // header copy, then read both copies of both lists.
  const std::string& name = BookFileName;
  TFile file;
  int64_t size = 0;
  uint8_t headers[BookHeadersSize];
  TWipeOnExit headersWipe(headers);
  for (;;) {
    // A FIFO or a folder is not a book (and opening a FIFO would wait).
    if (FileExists(name) && FileSizeOf(name) < 0) {
      Say({name, NotBookMessage}, mbOK, mkError);
      return brNotBook;
    }
    file = OpenFile(name, ofRead);
    bool ok = file.IsOpen();
    if (ok) {
      size = FileSize(file);
      // A file shorter than MinBookSize cannot hold both headers and the lists, so it is refused
      // without asking for a key.
      if (size < MinBookSize) {
        Say({name, NotBookMessage}, mbOK, mkError);
        return brNotBook;
      }
      ok = ReadExactlyAt(file, headers, sizeof headers, 0);
    }
    if (ok) break;
    // The file is closed before each retry, so the next pass reopens it from scratch.
    file.Close();
    if (Say({"Error in opening and reading from book file ", name}, mbRetry | mbBreak, mkError) != mbRetry)
      return brOpenError;
  }

  // With a remembered key there is nothing to retry with: a failing header offers only Break and
  // ends in brWrongKey.
  const bool remembered = KeyRemembered;
  TKeyRequestResult key;
  TBookOffsets offsets;
  int32_t result = brOpened;
  for (;;) {
    if (remembered) {
      std::memcpy(WorkKey, RememberedKey, sizeof WorkKey);
    } else {
      key = RequestKey(KeyTagOpenBook);
      if (!key.Accepted) return brKeyCancelled;
    }
    UserInterface().ProcessMessages();
    TBookOffsets copy1, copy2;
    // Both header copies are tried with the same key; headers holds them back to back,
    // BookHeaderSize bytes apart.
    const bool good1 = OpenBookHeader(WorkKey, headers, copy1);
    const bool good2 = OpenBookHeader(WorkKey, headers + BookHeaderSize, copy2);
    if (good1 || good2) {
      // When both copies pass, the first copy's offsets are used.
      offsets = good1 ? copy1 : copy2;
      if (!good1 || !good2) {
        Say({"MAC: Error in one of the two copies of header of book ", name,
             ". Book was open using the second copy. To solve the problem - OPEN ANY DOCUMENT, MAKE ANY CHANGE AND "
             "PRESS 'Encrypt document'"},
            mbOK, mkError);
        result = brHeaderCopyFailed;
      }
      break;
    }
    // The MAC cannot tell a wrong key from a damaged header, so the user may retry with another
    // key unless the key was remembered.
    if (Say({"MAC: Error in opening book ", name, ". Wrong key or book corrupted"},
            remembered ? mbBreak : mbRetry | mbBreak, mkError) != mbRetry)
      return brWrongKey;
  }
  // BookKey is set before the lists are read; OtworzKsiazke wipes it again if the lists turn out
  // unusable.
  std::memcpy(BookKey, WorkKey, sizeof BookKey);

  // Index 0 the folder list, 1 the document list.
  bool taken[2] = {false, false};
  int readFailures[2] = {0, 0};
  int macFailures[2] = {0, 0};
  // Copies are read in the order folder 0, documents 0, folder 1, documents 1. A list is taken
  // from its first good copy, and the other copy is only checked. For example, a folder copy 0
  // failing its MAC and copy 1 passing gives taken[0] true, macFailures[0] 1 and result
  // brListCopyMac.
  for (int i = 0; i < 2; ++i) {
    for (int list = 0; list < 2; ++list) {
      const int64_t start = list == 0 ? offsets.FolderStart[i] : offsets.DocumentStart[i];
      const int64_t end = list == 0 ? offsets.FolderEnd[i] : offsets.DocumentEnd[i];
      switch (ReadListCopy(file, size, start, end, list == 1, !taken[list])) {
        case crGood: taken[list] = true; break;
        case crUnreadable: ++readFailures[list]; break;
        case crMacFailed: ++macFailures[list]; break;
      }
    }
  }

  // If either list is unreadable in both copies, the book cannot open, and both lists are emptied
  // so no half-read records remain.
  if (readFailures[0] == 2 || readFailures[1] == 2) {
    ClearListbMega();
    ClearListfMega();
    Say({"Error in reading BOTH copies of list-of-documents from book file ", name, ". Book cannot be open"},
        mbBreak, mkError);
    return brListsUnreadable;
  }
  CurrentBookFolder.Wipe();  // the main folder is shown first
  // Later outcomes overwrite result, so the last matching warning decides the code that is
  // returned.
  if (readFailures[0] == 1 || readFailures[1] == 1) {
    Say({"Error in reading ONE of the two copies of list-of-documents from book file ", name,
         ". To solve the problem - OPEN ANY DOCUMENT, MAKE ANY CHANGE AND PRESS 'Encrypt document'"},
        mbOK, mkError);
    result = brListCopyUnreadable;
  }
  // A list none of whose copies both reads and passes its MAC is as broken
  // as one whose two copies fail their MAC.
  const bool noGoodCopy = !taken[0] || !taken[1];
  // On Ignore, the lists hold whatever the last failed copy stored, possibly partial.
  if (noGoodCopy) {
    if (Say({"MAC: Error in BOTH copies of list-of-documents. Book file ", name,
             " was corrupted. The book should not be open. If despite that you wish to open it press Ignore but the "
             "book can work INCORRECTLY AND CAUSE ERRORS"},
            mbBreak | mbIgnore, mkError) != mbIgnore) {
      ClearListbMega();
      ClearListfMega();
      return brListsBroken;
    }
    result = brListsIgnored;
  } else if (macFailures[0] == 1 || macFailures[1] == 1) {
    Say({"MAC: Error in ONE of the two copies of list-of-documents of book ", name,
         ". Book was open using the second copy. To solve the problem - OPEN ANY DOCUMENT, MAKE ANY CHANGE AND "
         "PRESS 'Encrypt document'"},
        mbOK, mkError);
    result = brListCopyMac;
  }

  // Only a key typed in this call is remembered; a key that was already remembered stays as it is.
  if (!remembered && key.RememberKey) {
    std::memcpy(RememberedKey, WorkKey, sizeof RememberedKey);
    KeyRemembered = true;
    ShowMessageDialog(KeyRememberedMessage, mbOK, mkInformation);
  }
  return result;
}

// ---- Writing ----------------------------------------------------------------

// Copies a unit of the old book unchanged: same vector, ciphertext and tag.
int32_t CopyUnit(TFile& From, int64_t At, int64_t Length, TFile& To, TChunk& Chunk) {
  // A unit is its vector, Length bytes of ciphertext and its tag, so BookUnitOverhead plus Length
  // bytes are copied to the current end of To.
  const int64_t total = Length + BookUnitOverhead;
  for (int64_t done = 0; done < total;) {
    // Each pass moves at most one chunk. For example, a 3 MiB document takes three full passes and
    // a fourth pass for the overhead bytes.
    const size_t n = static_cast<size_t>(std::min<int64_t>(Chunk.size(), total - done));
    if (!ReadExactlyAt(From, Chunk.data(), n, At + done)) return bwReadError;
    if (!WriteExactly(To, Chunk.data(), n)) return bwWriteError;
    done += static_cast<int64_t>(n);
  }
  return bwWritten;
}

// Seals the end of a unit written under LiveState: its tag (bumped in the
// first byte when it must keep failing), then the next vector.
bool WriteTagAndAdvance(TFile& To, bool KeepFailing) {
  uint8_t tag[MacTagLength];
  // Raising the first tag byte keeps the mismatch, so a unit that failed its check before still
  // fails after being re-encrypted.
  std::memcpy(tag, LiveState.MacAcc, sizeof tag);
  if (KeepFailing) ++tag[0];
  const bool ok = WriteExactly(To, tag, sizeof tag);
  // The next vector is drawn from the keystream after the tag is written, so each unit, list copy
  // and header gets a fresh vector.
  GenerateKeystream(IvBuffer, IvLength);
  return ok;
}

// Encrypts Text into a new unit under WorkKey and IvBuffer.
int32_t WritePlainUnit(std::string_view Text, TFile& To, TChunk& Chunk) {
  // LiveState is keyed from WorkKey and the current IvBuffer; that vector is written first so a
  // reader can rebuild the same state.
  KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
  if (!WriteExactly(To, IvBuffer, IvLength)) return bwWriteError;
  for (size_t done = 0; done < Text.size();) {
    const size_t n = std::min(Chunk.size(), Text.size() - done);
    std::memcpy(Chunk.data(), Text.data() + done, n);
    EncryptWithMac(Chunk.data(), static_cast<uint32_t>(n));
    if (!WriteExactly(To, Chunk.data(), n)) return bwWriteError;
    done += n;
  }
  FinishMac();
  return WriteTagAndAdvance(To, false) ? bwWritten : bwWriteError;
}

// Decrypts a unit of the old book under BookKey and encrypts it anew under
// WorkKey and IvBuffer. MacOk tells whether the old unit passed its check;
// a unit that failed keeps a failing tag.
int32_t ReencryptUnit(TFile& From, int64_t At, int64_t Length, TFile& To, TChunk& Chunk, bool& MacOk) {
  // The old unit's state is kept apart from LiveState, so decryption under BookKey and encryption
  // under WorkKey can run chunk by chunk side by side.
  TCipherState old{};
  TWipeOnExit oldWipe(&old, sizeof old);
  uint8_t vector[IvLength], tag[MacTagLength];
  if (!ReadExactlyAt(From, vector, sizeof vector, At)) return bwReadError;
  KeyScheduleKeySaltKey(old, BookKey, vector, KeyLength, IvLength);
  KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
  if (!WriteExactly(To, IvBuffer, IvLength)) return bwWriteError;
  for (int64_t done = 0; done < Length;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(Chunk.size(), Length - done));
    if (!ReadExactlyAt(From, Chunk.data(), n, At + IvLength + done)) return bwReadError;
    // Each chunk is decrypted and re-encrypted in place, so the plaintext exists only in the
    // chunk, whose allocator wipes it.
    DecryptWithMac(old, Chunk.data(), static_cast<uint32_t>(n));
    EncryptWithMac(Chunk.data(), static_cast<uint32_t>(n));
    if (!WriteExactly(To, Chunk.data(), n)) return bwWriteError;
    done += static_cast<int64_t>(n);
  }
  if (!ReadExactlyAt(From, tag, sizeof tag, At + IvLength + Length)) return bwReadError;
  FinishMac(old);
  // The old tag is checked only after the whole body has passed through FinishMac(old); MacOk
  // reports the result to the caller instead of stopping the write.
  MacOk = std::memcmp(old.MacAcc, tag, sizeof tag) == 0;
  FinishMac();
  return WriteTagAndAdvance(To, !MacOk) ? bwWritten : bwWriteError;
}

// A list string longer than the reader takes is cut (at a character
// boundary) before it is stored, so that the book stays readable.
void FitStoredString(TSecretString& Text) {
  // For example, with a limit of 255 and byte 255 inside a multi-byte character, the cut moves
  // back to that character's lead byte, so the character is dropped whole.
  if (Text.size() <= static_cast<size_t>(MaxBookStringLength)) return;
  size_t cut = MaxBookStringLength;
  while (cut > 0 && (static_cast<uint8_t>(Text[cut]) & 0xC0) == 0x80) --cut;
  WipeBytes(Text.data() + cut, Text.size() - cut);
  Text.resize(cut);
}

// The "~" name beside the book that a save writes.
std::string TemporaryBookName(const std::string& Path) {
  // "/dir/book" becomes "/dir/~book", and a bare "book" becomes "~book".
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? "~" + Path : Path.substr(0, slash + 1) + "~" + Path.substr(slash + 1);
}

struct TWriteRun {
  int32_t Operation = 0;
  // Plaintext of the open document, written as its new unit on a save or save as.
  std::string_view OpenText;
  // Folder whose documents and subfolders an opDeleteFolder removes.
  std::string_view DeletedFolder;
  bool HasFile = false;
  TFile Old;
  int64_t OldSize = 0;
  TReplacement Out;
  // Offset in the new file where the next byte goes; it starts after the header block.
  int64_t Position = 0;
  TChunk Chunk;
  // Set by the Yes to all answer, so later MAC failures in the same save continue without asking.
  bool YesToAll = false;
  // Number given to the next document placed in the current folder by a copy or a move.
  int32_t NextNumber = 0;
};

int32_t WriteDocuments(TWriteRun& run) {
  const int32_t c = run.Operation;
  int32_t result = bwWritten;
  TFile& to = run.Out.File();
  // Copies and moves of an earlier save are plain documents by now.
  for (TBookDocument& d : BookDocuments)
    if (d.Status == bsCopied || d.Status == bsMoved) d.Status = bsPlain;
  for (auto it = BookDocuments.begin(); it != BookDocuments.end(); ++it) {
    TBookDocument& d = *it;
    // Copies appended by this loop are reached again near its end; their unit was already written
    // right after the original, so they are skipped.
    if (d.Status == bsCopied) continue;
    // The open document's old unit is ignored, and its current text becomes a fresh unit at the
    // current offset.
    if (&d == OpenDocument && (c == opSaveDocument || c == opSaveAs)) {
      // Document lengths are stored as int32_t, so larger text cannot be saved.
      if (run.OpenText.size() > static_cast<size_t>(INT32_MAX)) return bwWriteError;
      d.Length = static_cast<int32_t>(run.OpenText.size());
      d.Position = run.Position;
      if (const int32_t r = WritePlainUnit(run.OpenText, to, run.Chunk); r != bwWritten) return r;
      run.Position += BookUnitOverhead + d.Length;
      if (d.Status == bsNew) d.Status = bsPlain;
      continue;
    }
    // A removed document gets no bytes, and its bsRemoved status keeps it out of both list copies.
    if ((c == opDeleteMarked && d.Status == bsMarked) || (c == opDeleteFolder && InFolder(d.Folder, run.DeletedFolder))) {
      d.Status = bsRemoved;
      continue;
    }
    // Any other new document has no unit in the old file and nothing to write, so it also stays
    // out of the lists.
    if (d.Status == bsNew) continue;
    if (!run.HasFile || !UnitBoundsUsable(d.Position, d.Length, run.OldSize)) return bwReadError;

    const int64_t oldPosition = d.Position;
    const bool copyHere = c == opCopyMarked && d.Status == bsMarked;
    // A save as, a key change and the original of a marked copy are re-encrypted under fresh
    // vectors; every other unit is copied byte for byte.
    if (c == opSaveAs || c == opChangeKey || copyHere) {
      bool macOk = true;
      if (const int32_t r = ReencryptUnit(run.Old, oldPosition, d.Length, to, run.Chunk, macOk); r != bwWritten)
        return r;
      // The unit is already written with a failing tag; the user chooses whether the save goes on.
      if (!macOk) {
        result = bwDocumentMacIgnored;
        if (!run.YesToAll) {
          const TSecretString folder = FullFolderName(d.Folder);
          const int32_t answer = Say({"MAC: Error. Document ", d.Title, " (", folder, ") is corrupted. Continue?"},
                                     mbYes | mbYesToAll | mbBreak, mkError);
          if (answer == mbYesToAll) run.YesToAll = true;
          else if (answer != mbYes) return bwBreak;
        }
      }
    } else if (const int32_t r = CopyUnit(run.Old, oldPosition, d.Length, to, run.Chunk); r != bwWritten) {
      return r;
    }
    // The record's Position is updated only after its bytes are written, so it always points into
    // the new file.
    d.Position = run.Position;
    run.Position += BookUnitOverhead + d.Length;

    if (copyHere) {
      // The copy keeps the document's previous unit byte for byte.
      TBookDocument& copy = ListbDatAdd(CurrentBookFolder, d.Title, run.NextNumber++);
      // The copy's unit follows the original's at run.Position, and its bsCopied status makes the
      // main loop skip it when reached.
      copy.Status = bsCopied;
      copy.Length = d.Length;
      copy.Position = run.Position;
      MakeUniqueTitle(copy);
      if (const int32_t r = CopyUnit(run.Old, oldPosition, d.Length, to, run.Chunk); r != bwWritten) return r;
      run.Position += BookUnitOverhead + d.Length;
    }
  }
  return result;
}

// Writes two identical pairs of lists, each list under its own vector, and records the start and
// end offsets of each copy for the headers.
int32_t WriteLists(TWriteRun& run, TBookOffsets& offsets) {
  const int32_t c = run.Operation;
  TBookListBuilder builder;
  for (int i = 0; i < 2; ++i) {
    offsets.FolderStart[i] = run.Position;
    builder.Begin(WorkKey, IvBuffer);
    for (TBookFolder& f : BookFolders) {
      // Marking happens on the first pass; the second pass finds the same folders already removed.
      if (c == opDeleteFolder && InFolder(f.Path, run.DeletedFolder)) f.Status = bsRemoved;
      if (f.Status == bsRemoved) continue;
      FitStoredString(f.Path);
      FitStoredString(f.Name);
      builder.AddFolder(f.Path, f.Name);
    }
    builder.Finish();
    if (!WriteExactly(run.Out.File(), builder.Bytes().data(), builder.Bytes().size())) return bwWriteError;
    run.Position += static_cast<int64_t>(builder.Bytes().size());
    offsets.FolderEnd[i] = run.Position;
    GenerateKeystream(IvBuffer, IvLength);

    offsets.DocumentStart[i] = run.Position;
    builder.Begin(WorkKey, IvBuffer);
    for (TBookDocument& d : BookDocuments) {
      if (d.Status == bsRemoved || d.Status == bsNew) continue;
      // Moves run only on the first pass, so the second copy lists the same folder, number and
      // title without taking new numbers.
      if (c == opMoveMarked && i == 0 && d.Status == bsMarked) {
        d.Folder = CurrentBookFolder;
        d.Number = run.NextNumber++;
        d.Status = bsMoved;
        MakeUniqueTitle(d);
      }
      // Strings are shortened before their sizes go into the head, so each stored length matches
      // the bytes that follow.
      FitStoredString(d.Folder);
      FitStoredString(d.Title);
      builder.AddDocument({d.Position, d.Length, d.Number, static_cast<int32_t>(d.Folder.size()),
                           static_cast<int32_t>(d.Title.size())},
                          d.Folder, d.Title);
    }
    builder.Finish();
    if (!WriteExactly(run.Out.File(), builder.Bytes().data(), builder.Bytes().size())) return bwWriteError;
    run.Position += static_cast<int64_t>(builder.Bytes().size());
    offsets.DocumentEnd[i] = run.Position;
    GenerateKeystream(IvBuffer, IvLength);
  }
  return bwWritten;
}

int32_t WriteHeaders(TWriteRun& run, const TBookOffsets& offsets) {
  uint8_t header[BookHeaderSize];
  TWipeOnExit wipe(header);
  for (int i = 0; i < 2; ++i) {
    // Each header copy is sealed over the same offsets with its own vector and placed at 0 or
    // BookHeaderSize.
    SealBookHeader(WorkKey, IvBuffer, offsets, header);
    if (!WriteExactlyAt(run.Out.File(), header, sizeof header, i * BookHeaderSize)) return bwWriteError;
    GenerateKeystream(IvBuffer, IvLength);
  }
  return bwWritten;
}

// Steps from opening the old book to the committed new file.
int32_t WriteBook(TWriteRun& run, const std::string& finalName, const std::string& tempName) {
  // A book that has a file must open, and its size must be readable, before anything new is
  // created.
  if (run.HasFile) {
    run.Old = OpenFile(BookFileName, ofRead);
    if (run.Old.IsOpen()) run.OldSize = FileSize(run.Old);
    if (!run.Old.IsOpen() || run.OldSize < 0) {
      Say({"Error in opening book file ", BookFileName}, mbBreak, mkError);
      return bwOldBookOpen;
    }
  }
  // The book's vector, before anything is created.
  if (!MakeEncryptionVector()) return bwNoVector;
  if (!run.Out.Begin(finalName, tempName)) {
    Say({"Error in creating book file ", TargetFileName}, mbBreak, mkError);
    return bwTargetCreate;
  }
  // Zeros reserve the header block; the real headers can only be sealed once the list offsets are
  // known, and they go there last.
  const uint8_t zeros[BookHeadersSize] = {};
  if (!WriteExactly(run.Out.File(), zeros, sizeof zeros)) return bwWriteError;
  run.Position = BookHeadersSize;
  // Copies and moves number after the documents currently shown in the current folder.
  run.NextNumber = ShownDocumentCount() + 1;
  try {
    run.Chunk.assign(ChunkSize, 0);
  } catch (const std::bad_alloc&) {
    return bwWriteError;
  }

  int32_t result = WriteDocuments(run);
  // Codes above bwDocumentMacIgnored end the save; that code itself means the units were written
  // with the user's consent and the save goes on.
  if (result > bwDocumentMacIgnored) return result;
  if (run.Operation == opDeleteMarked || run.Operation == opMoveMarked)
    run.NextNumber -= RenumberAfterRemoval(run.Operation);
  TBookOffsets offsets;
  if (const int32_t r = WriteLists(run, offsets); r != bwWritten) return r;
  if (Fault(bfWrite)) return bwWriteError;
  if (const int32_t r = WriteHeaders(run, offsets); r != bwWritten) return r;
  // The file is synced before Commit, so the replacement holds finished data before it takes the
  // book's place.
  if (Fault(bfSync) || !SyncFile(run.Out.File())) return bwWriteError;
  if (Fault(bfRename) || !run.Out.Commit()) return bwWriteError;
  return result;
}

}  // namespace

bool BookHasFile() { return !BookFileName.empty() && BookFileName != "?"; }

// ---- Chains -------------------------------------------------------------------

TBookDocument& ListbDatAdd(std::string_view Folder, std::string_view Title, int32_t Number) {
  // The record is appended at the end; the returned reference stays valid while the record is in
  // the list.
  TBookDocument& d = BookDocuments.emplace_back();
  d.Folder = Folder;
  d.Title = Title;
  d.Number = Number;
  return d;
}

void ListbDatDel(TBookDocument* Document) {
  // OpenDocument is cleared first, so it never points at an erased record.
  if (Document == OpenDocument) OpenDocument = nullptr;
  BookDocuments.remove_if([Document](const TBookDocument& d) { return &d == Document; });
}

// Erases every record marked bsRemoved after a save, clearing OpenDocument if it was one of them.
void ListbDatUsun5() {
  if (OpenDocument && OpenDocument->Status == bsRemoved) OpenDocument = nullptr;
  BookDocuments.remove_if([](const TBookDocument& d) { return d.Status == bsRemoved; });
}

TBookFolder& BFolAdd(std::string_view Path, std::string_view Name) {
  TBookFolder& f = BookFolders.emplace_back();
  f.Path = Path;
  f.Name = Name;
  return f;
}

void BFolUsun5() {
  BookFolders.remove_if([](const TBookFolder& f) { return f.Status == bsRemoved; });
}

void ClearListbMega() {
  // Clears OpenDocument with the list, since every record it could point to is destroyed.
  OpenDocument = nullptr;
  BookDocuments.clear();
}

void ClearListfMega() {
  BookFolders.clear();
  CurrentBookFolder.Wipe();
}

// ---- Operations -------------------------------------------------------------

int32_t OtworzKsiazke() {
  // Opening that ends with unreadable or broken lists leaves no book open, so its key is wiped as
  // well.
  TScratchWipe scratch;
  const int32_t result = ReadBook();
  if (result == brListsUnreadable || result == brListsBroken) WipeBytes(BookKey, sizeof BookKey);
  return result;
}

int32_t DeszyfrujRozdzial(const TBookDocument& Document, int32_t Mode, TSecretString& Text) {
  TScratchWipe scratch;
  // Each call starts with no answer and an empty Text, so callers see only this call's outcome.
  DocumentErrorAnswer = 0;
  Text.Wipe();
  std::memcpy(WorkKey, BookKey, sizeof WorkKey);
  TFile file = OpenFile(BookFileName, ofRead);
  if (!file.IsOpen()) {
    DocumentErrorAnswer = Say({"Error in opening book file ", BookFileName}, mbBreak, mkError);
    return bdOpenError;
  }
  uint8_t vector[IvLength], tag[MacTagLength];
  const int64_t at = Document.Position;
  // Bounds are checked against the file's current size before anything is allocated or read.
  bool ok = UnitBoundsUsable(at, Document.Length, FileSize(file)) && ReadExactlyAt(file, vector, sizeof vector, at);
  if (ok) {
    try {
      Text.assign(static_cast<size_t>(Document.Length), '\0');
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ok = ok && ReadExactlyAt(file, Text.data(), Text.size(), at + IvLength) &&
       ReadExactlyAt(file, tag, sizeof tag, at + IvLength + Document.Length);
  // In readIntoContent mode errors can be silenced through IgnoreFlags; in any other mode they are
  // always reported and ContentBuffer is wiped on success or MAC failure.
  const bool content = Mode == readIntoContent;
  if (!ok) {
    Text.Wipe();
    if (!content) {
      DocumentErrorAnswer = Say({"Error in reading from book file ", BookFileName}, mbBreak, mkError);
    } else if (!(IgnoreFlags & ignoreReadErrors)) {
      const TSecretString folder = FullFolderName(Document.Folder);
      DocumentErrorAnswer = Say({"Error in reading document ", Document.Title, " (", folder, ")"},
                                mbOK | mbBreak | mbIgnore, mkError);
      if (DocumentErrorAnswer == mbIgnore) IgnoreFlags |= ignoreReadErrors;
    }
    return bdReadError;
  }
  KeyScheduleKeySaltKey(WorkKey, vector, KeyLength, IvLength);
  DecryptWithMac(reinterpret_cast<uint8_t*>(Text.data()), static_cast<uint32_t>(Text.size()));
  FinishMac();
  int32_t result = bdRead;
  // A MAC mismatch still leaves the decrypted text in Text and returns bdMacError instead of
  // bdRead.
  if (std::memcmp(tag, LiveState.MacAcc, sizeof tag) != 0) {
    result = bdMacError;
    if (!content) {
      DocumentErrorAnswer = ShowMessageDialog("MAC: Error. Document was decrypted but it is corrupted", mbOK, mkError);
    } else if (!(IgnoreFlags & ignoreMacErrors)) {
      const TSecretString folder = FullFolderName(Document.Folder);
      DocumentErrorAnswer = Say({"MAC: Error. Document ", Document.Title, " (", folder, ") is corrupted"},
                                mbOK | mbBreak | mbIgnore, mkError);
      if (DocumentErrorAnswer == mbIgnore) IgnoreFlags |= ignoreMacErrors;
    }
  }
  if (!content) ContentBuffer.Wipe();
  return result;
}

bool InputKey(int32_t Operation) {
  // A remembered key is used without asking, except on a key change, which always asks for a
  // confirmed new key.
  if (KeyRemembered && Operation != opChangeKey) {
    std::memcpy(WorkKey, RememberedKey, sizeof WorkKey);
    return true;
  }
  const TKeyRequestResult key = RequestConfirmedKey(KeyTagNewBookKey);
  if (!key.Accepted) return false;
  // WorkKey holds the key the save will use, and that is what gets remembered.
  if (key.RememberKey) {
    std::memcpy(RememberedKey, WorkKey, sizeof RememberedKey);
    KeyRemembered = true;
    ShowMessageDialog(KeyRememberedMessage, mbOK, mkInformation);
  }
  return true;
}

int32_t SzyfrujRozdzial(int32_t Operation, std::string_view OpenText, std::string_view FolderPath) {
  const bool hasFile = BookHasFile();
  // A save with no open document in an existing book has nothing to write.
  if (Operation == opSaveDocument && !OpenDocument && hasFile) return bwNothingToDo;
  // Deleting "the main folder" would take every document with it.
  if (Operation == opDeleteFolder && FolderPath.empty()) return bwNothingToDo;

  // A save as and a new book write the chosen file; any other save writes the
  // "~" file beside the book, which then replaces it.
  const bool direct = Operation == opSaveAs || !hasFile;
  // A direct write asks before overwriting an existing file. An indirect one finds its temporary
  // name and asks before deleting a stale file there.
  if (direct) {
    if (FileExists(TargetFileName) &&
        Say({"File ", TargetFileName, " exists. Overwrite it?"}, mbYes | mbNo | mbCancel, mkCaution) != mbYes)
      return bwTargetRefused;
  } else {
    TargetFileName = TemporaryBookName(BookFileName);
    // A "~" name that is the book itself (reached through a link) is not a
    // stale file: the save then goes through a fresh name.
    if (SameFile(TargetFileName, BookFileName)) {
      // An empty temporary name makes the replacement pick a fresh name instead of writing through
      // the link.
      TargetFileName.clear();
    } else if (FileExists(TargetFileName)) {
      if (Say({"File ", TargetFileName, " exists. Can it be deleted? Deleting it is necessary to proceed"},
              mbYes | mbNo | mbCancel, mkCaution) != mbYes)
        return bwTargetRefused;
    }
  }

  // A failed save leaves memory as it was, matching the untouched file.
  TBookSnapshot before;
  TScratchWipe scratch;
  // An existing book keeps its key unless the key is changing. A new book or a key change asks
  // through InputKey, and a new book adopts that key at once.
  if (Operation != opChangeKey && hasFile) {
    std::memcpy(WorkKey, BookKey, sizeof WorkKey);
  } else {
    if (!InputKey(Operation)) return bwNoKey;
    if (!hasFile) std::memcpy(BookKey, WorkKey, sizeof BookKey);
  }
  // The stale "~" file goes only now that the save will run; the new one is
  // created afresh, never through whatever stood there.
  if (!direct && !TargetFileName.empty() && FileExists(TargetFileName)) DeleteFile(TargetFileName);

  TWriteRun run;
  run.Operation = Operation;
  run.OpenText = OpenText;
  run.DeletedFolder = FolderPath;
  run.HasFile = hasFile;
  // A direct write creates the target itself. Otherwise the "~" file is written and committed over
  // BookFileName.
  int32_t result = WriteBook(run, direct ? TargetFileName : BookFileName, direct ? "" : TargetFileName);
  run.Out.Abandon();
  run.Old.Close();
  run.Chunk.clear();

  if (result == bwWriteError) {
    Say({"Error in writing to book file ", TargetFileName.empty() ? BookFileName : TargetFileName}, mbBreak, mkError);
  } else if (result == bwReadError) {
    Say({"Error in reading from book file ", BookFileName}, mbBreak, mkError);
  } else if (result < 10 && Operation == opChangeKey) {
    std::memcpy(BookKey, WorkKey, sizeof BookKey);
    ShowMessageDialog(BookKeyChangedMessage, mbOK, mkInformation);
  }
  // The snapshot also restores BookKey, so a failed key change or new book leaves the previous key
  // in place.
  if (result >= 10) before.Restore();
  // A new book that was not fully written keeps no key.
  if (!hasFile && result != bwWritten) WipeBytes(BookKey, sizeof BookKey);
  return result;
}

// ---- Helpers of the window's commands ------------------------------------------

int32_t ShownDocumentCount() {
  // Counts the documents whose folder path equals the current folder exactly; documents in
  // subfolders are not counted.
  return static_cast<int32_t>(std::count_if(BookDocuments.begin(), BookDocuments.end(),
                                            [](const TBookDocument& d) { return d.Folder == CurrentBookFolder; }));
}

void MakeUniqueTitle(TBookDocument& Document) {
  // Only documents in the current folder are compared; callers place the document there before
  // calling.
  const auto clash = [&Document] {
    return std::any_of(BookDocuments.begin(), BookDocuments.end(), [&Document](const TBookDocument& d) {
      return &d != &Document && d.Folder == CurrentBookFolder && SameBookName(d.Title, Document.Title);
    });
  };
  const TSecretString base = Document.Title;
  // Suffixes are tried on the original title, so a clash with "Notes" tries "Notes_1", then
  // "Notes_2", until none clashes.
  for (int n = 1; clash(); ++n) {
    Document.Title = base;
    Document.Title += "_";
    Document.Title += std::to_string(n).c_str();
  }
}

int32_t RenumberAfterRemoval(int32_t Operation) {
  // A delete finds its documents already set to bsRemoved by WriteDocuments, while a move finds
  // them still bsMarked. Only a move counts how many left the current folder.
  const int32_t gone = Operation == opDeleteMarked ? bsRemoved : bsMarked;
  int32_t count = 0;
  for (TBookDocument& d : BookDocuments) {
    if (d.Status != gone) continue;
    for (TBookDocument& o : BookDocuments)
      if (&o != &d && o.Folder == d.Folder && o.Number > d.Number) --o.Number;
    if (Operation == opMoveMarked && d.Folder == CurrentBookFolder) ++count;
  }
  return count;
}

bool NewFolderPath(std::string_view Parent, TSecretString& Path) {
  // New folders are named by the next number among the parent's direct children. For example,
  // children "3\1" and "3\4" give "3\5", and no children give "3\1".
  int64_t largest = 0;
  for (const TBookFolder& f : BookFolders) {
    const std::string_view path = f.Path.View();
    if (ParentPath(path) != Parent || path == Parent) continue;
    const std::string_view own = path.substr(path.rfind('\\') + 1);  // the whole path at the top level
    int64_t number = 0;
    const auto [end, ec] = std::from_chars(own.data(), own.data() + own.size(), number);
    // A child whose own name is not a plain non-negative decimal makes the next number unknowable,
    // so no path is made.
    if (own.empty() || ec != std::errc() || end != own.data() + own.size() || number < 0) return false;
    largest = std::max(largest, number);
  }
  // Stops before largest + 1 could overflow.
  if (largest == INT64_MAX) return false;
  const std::string own = std::to_string(largest + 1);
  Path = Parent;
  if (!Parent.empty()) Path += "\\";
  Path += own.c_str();
  // A path longer than a book string can hold is built but reported as unusable.
  return Path.size() <= static_cast<size_t>(MaxBookStringLength);
}

TBookFolder* FindFolder(std::string_view Path) {
  // Returns the first folder with exactly this path, or null.
  for (TBookFolder& f : BookFolders)
    if (f.Path == Path) return &f;
  return nullptr;
}

bool InFolder(std::string_view Path, std::string_view Folder) {
  // A path is in a folder when it is that folder or starts with it followed by a backslash: "1\2"
  // is in "1", "12" is not, and an empty folder matches only empty paths.
  return Path == Folder || (Path.size() > Folder.size() && Path.substr(0, Folder.size()) == Folder &&
                            Path[Folder.size()] == '\\');
}

TSecretString FullFolderName(std::string_view Path) {
  if (Path.empty()) return "Main Folder";
  TSecretString name;
  for (size_t from = 0;;) {
    const size_t slash = Path.find('\\', from);
    const TBookFolder* f = FindFolder(Path.substr(0, slash));
    if (!f) return "?";
    if (!name.empty()) name += " \\ ";
    name += f->Name;
    if (slash == std::string_view::npos) return name;
    from = slash + 1;
  }
}

TBookSnapshot::TBookSnapshot()
    : CurrentFolder_(CurrentBookFolder), OpenDocument_(OpenDocument), FileName_(BookFileName), TargetName_(TargetFileName) {
  std::memcpy(Key_, BookKey, sizeof Key_);
  for (TBookDocument& d : BookDocuments) Documents_.push_back({&d, d});
  for (TBookFolder& f : BookFolders) Folders_.push_back({&f, f});
}

// The saved key copy is wiped when the snapshot goes away, whether or not it was restored.
TBookSnapshot::~TBookSnapshot() { WipeBytes(Key_, sizeof Key_); }

void TBookSnapshot::Restore() {
  // Records added since the snapshot, such as copies, are erased by address; kept records get
  // their saved fields back.
  const auto known = [](const auto& kept, const void* record) {
    return std::any_of(kept.begin(), kept.end(), [record](const auto& k) { return k.Record == record; });
  };
  BookDocuments.remove_if([&](const TBookDocument& d) { return !known(Documents_, &d); });
  BookFolders.remove_if([&](const TBookFolder& f) { return !known(Folders_, &f); });
  for (const TDoc& d : Documents_) *d.Record = d.Fields;
  for (const TFol& f : Folders_) *f.Record = f.Fields;
  CurrentBookFolder = CurrentFolder_;
  OpenDocument = OpenDocument_;
  std::memcpy(BookKey, Key_, sizeof BookKey);
  BookFileName = FileName_;
  TargetFileName = TargetName_;
}

void SetBookFaultHook(TBookFaultHook Hook) { FaultHook = Hook; }

void ResetBookFileUnit() {
  // Returns every shared piece of the unit to its empty state, wiping the key and secret text.
  ClearListbMega();
  ClearListfMega();
  WipeBytes(BookKey, sizeof BookKey);
  BookFileName.clear();
  TargetFileName.clear();
  ContentBuffer.Wipe();
  IgnoreFlags = 0;
  DocumentErrorAnswer = 0;
}
