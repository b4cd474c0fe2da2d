// Decryption targets: the input is a file list of archive entries (kind,
// status, stored cut, name). Every entry's target below the chosen folder
// must stay below it, and its folders are then made for real inside the
// scratch output folder; nothing may appear anywhere else.
#include <string>

#include "archive/DecryptTarget.h"
#include "fuzz/FuzzSupport.h"
#include "mainwindow/FileList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzFolder& folder = FuzzFolder();
  ResetFileListUnit();
  TInput in(data, size);
  const uint8_t flags = in.Byte();
  const bool fullPaths = flags & 1;
  const bool toFolder = !(flags & 2) || !fullPaths;
  for (int n = 0; n < 16 && in.Left() > 0; ++n) {
    const uint8_t kind = 1 + in.Byte() % 4;
    const uint16_t status = in.Byte() & 1 ? stRelative : stSettled;
    const uint8_t cut = in.Byte();
    std::string name(in.Take(in.Byte()));
    if (name.empty()) continue;
    TFileListEntry* e = AppendEntry(kind, name, 0, status, 0, 0);
    if (!e) break;
    e->StoredPath = std::to_string(cut);
  }
  BuildRootIndex();
  const std::string out = folder.Out();
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    TItemTarget target;
    if (!ItemTargetOf(*e, fullPaths, toFolder, out, target)) continue;
    for (const std::string& part : target.Parts)
      if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
        FuzzFail("unsound part in the target of " + e->Path);
    if (!toFolder) {
      // Original locations: only the check above, nothing is made.
      if (target.Base.empty() || target.Base[0] != '/') FuzzFail("a relative base for " + e->Path);
      continue;
    }
    if (target.Base != out) FuzzFail("a target outside the chosen folder: " + target.Path());
    TTargetFolder made;
    made.Open(target, target.Parts.size(), true, nullptr);
  }
  ResetFileListUnit();
  if (!folder.Strays().empty()) FuzzFail("made outside the chosen folder: " + folder.Strays()[0]);
  folder.Clear();
  return 0;
}
