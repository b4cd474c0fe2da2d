// The .zlkc reader: "Decrypt separately" of one file holding the input, into
// the scratch output folder. With the first byte odd the rest of the input is
// the plain content, sealed here under the fuzz key (salt, the fourteen check
// bytes, content, tag) so that runs get past the key check and the MAC to the
// output step. Nothing may appear outside the output folder, and what
// appears in it is one file of the content's size.
#include "app/CommandLineState.h"
#include "archive/SeparateFiles.h"
#include "archive/Wipe.h"
#include "engine/QelmCipher.h"
#include "fuzz/FuzzSupport.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/OutputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  TFuzzFolder& folder = FuzzFolder();
  ResetFileListUnit();
  ResetFolderWalk();
  ResetCipherUnit();
  ResetKeySetupUnit();
  ResetWipeUnit();
  ResetCommandLineState();
  UseFuzzKey();

  TInput in(data, size);
  const bool seal = in.Byte() & 1;
  const std::string_view rest = in.Rest();
  const std::string source = folder.In() + "/f.zlkc";
  if (seal) {
    TBytes plain(ZlkcCheckLength, 0);
    plain.insert(plain.end(), rest.begin(), rest.end());
    const TBytes file = SealStream(IvBuffer, plain.data(), plain.size());
    WriteWholeFile(source, file.data(), file.size());
  } else {
    WriteWholeFile(source, rest.data(), rest.size());
  }
  AppendEntry(kindChosenFile, source, 2, stSettled, 0, FileSizeOf(source));
  TSeparateJob job;
  job.Report = false;
  job.Overwrite = true;
  job.TargetFolder = folder.Out() + "/";
  DecryptSeparately(job);

  TFolderListing out;
  ListFolder(folder.Out(), out);
  if (out.Items.size() > 1) FuzzFail("more than one output file");
  // Output that failed its MAC is kept where nothing stood; either way it
  // is exactly the content the file holds.
  const int64_t content = static_cast<int64_t>(rest.size()) - (seal ? 0 : ZlkcOverhead);
  if (!out.Items.empty() && (content < 0 || out.Items[0].Name != "f" || out.Items[0].Size != content))
    FuzzFail("output of the wrong name or size");
  if (seal && out.Items.size() != 1) FuzzFail("a sealed file did not decrypt");
  if (!folder.Strays().empty()) FuzzFail("output outside the chosen folder: " + folder.Strays()[0]);
  ResetFileListUnit();
  ResetFolderWalk();
  ResetCommandLineState();
  folder.Clear();
  return 0;
}
