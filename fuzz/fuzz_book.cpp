// The book reader: header copies, both copies of both lists, then every
// listed document. Unsealed, the input is the .zlkb file. Sealed (first byte
// odd), the rest is a plain document text and list records that are sealed
// here under the fuzz key the way the writer seals them: one document unit
// after the header copies, then the folder list and the document list twice
// each, then the two header copies with the real offsets. A record's head is
// taken from the input as it stands or, when its fix byte is odd, rewritten
// with the lengths of its two strings.
#include <cstring>

#include "book/BookFile.h"
#include "book/BookFormat.h"
#include "fuzz/FuzzSupport.h"
#include "keys/KeySetup.h"
#include "mainwindow/MainWindowState.h"

namespace {

void AddRecords(TBookListBuilder& list, TInput records, bool folders) {
  for (int n = 0; n < 64 && records.Left() > 0; ++n) {
    if ((records.Byte() & 1) != (folders ? 0 : 1)) {
      // A record of the other list: skip its parts.
      records.Byte();
      records.Take(folders ? DocumentHeadSize : FolderHeadSize);
      records.Piece();
      records.Piece();
      continue;
    }
    const bool fix = records.Byte() & 1;
    uint8_t head[DocumentHeadSize] = {};
    const size_t headSize = folders ? FolderHeadSize : DocumentHeadSize;
    const std::string_view raw = records.Take(headSize);
    std::memcpy(head, raw.data(), raw.size());
    const std::string_view first = records.Piece(), second = records.Piece();
    if (fix && folders) {
      PutFolderHead({int32_t(first.size()), int32_t(second.size())}, head);
    } else if (fix) {
      TDocumentHead h = GetDocumentHead(head);
      h.FolderLength = int32_t(first.size());
      h.TitleLength = int32_t(second.size());
      PutDocumentHead(h, head);
    }
    list.AddRecord(head, headSize, first, second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  TFuzzFolder& folder = FuzzFolder();
  ResetBookFileUnit();
  UseFuzzKey();
  std::memcpy(RememberedKey, WorkKey, KeyLength);
  KeyRemembered = true;
  const std::string name = folder.In() + "/b.zlkb";

  TInput in(data, size);
  if (!(in.Byte() & 1)) {
    const std::string_view rest = in.Rest();
    WriteWholeFile(name, rest.data(), rest.size());
  } else {
    const std::string_view text = in.Piece();
    const TInput records = in;
    TBytes file(BookHeadersSize, 0);
    uint8_t vector[IvLength];
    for (size_t i = 0; i < IvLength; ++i) vector[i] = static_cast<uint8_t>(0x70 + i);
    const TBytes unit = SealStream(vector, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    file.insert(file.end(), unit.begin(), unit.end());
    TBookOffsets offsets;
    for (int list = 0; list < 2; ++list) {
      for (int copy = 0; copy < 2; ++copy) {
        TBookListBuilder builder;
        vector[0] = static_cast<uint8_t>(list * 2 + copy);
        builder.Begin(WorkKey, vector);
        AddRecords(builder, records, list == 0);
        builder.Finish();
        const int64_t start = static_cast<int64_t>(file.size());
        file.insert(file.end(), builder.Bytes().begin(), builder.Bytes().end());
        const int64_t end = static_cast<int64_t>(file.size());
        (list == 0 ? offsets.FolderStart : offsets.DocumentStart)[copy] = start;
        (list == 0 ? offsets.FolderEnd : offsets.DocumentEnd)[copy] = end;
      }
    }
    for (int copy = 0; copy < 2; ++copy) {
      vector[0] = static_cast<uint8_t>(0xE0 + copy);
      SealBookHeader(WorkKey, vector, offsets, file.data() + copy * BookHeaderSize);
    }
    WriteWholeFile(name, file.data(), file.size());
  }

  BookFileName = name;
  const int32_t r = OtworzKsiazke();
  if (r <= brListsIgnored) {
    for (const TBookDocument& d : BookDocuments) {
      TSecretString text;
      IgnoreFlags = ignoreMacErrors | ignoreReadErrors;
      DeszyfrujRozdzial(d, readIntoContent, text);
    }
  }
  ResetBookFileUnit();
  KeyRemembered = false;
  folder.Clear();
  return 0;
}
