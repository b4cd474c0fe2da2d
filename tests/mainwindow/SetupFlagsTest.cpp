/*
 * Tests the flag string behind the setup window and the check made before a document is opened.
 * SetupChoicesFromFlags reads a flag string into TSetupChoices, and StoreSetupChoices writes
 * choices back into an existing string, leaving the characters it does not own as they were.
 * DocumentRefusal takes the program folder and a document name. It gives an empty string when the
 * document may be opened, else the message that says why not.
 */
#include "mainwindow/SetupFlags.h"

#include "app/SettingsFile.h"
#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

TEST(SetupFlags, ControlsReadWhatTheFlagsMeanAndWriteItBack) {
  // Each row is read and compared with the expected choices, then written back into a copy of its
  // own flags, so stored shows what writing changes and what it keeps.
  struct Row {
    std::string flags;
    TSetupChoices choices;
    std::string stored;  // flags written back from choices (rounds untouched)
  };
  TSetupChoices defaults;
  TSetupChoices allOff;
  allOff.FullScreen = true;
  allOff.StartInFileMode = false;
  allOff.TextMode = 0;
  allOff.KeySize = 2;
  allOff.SelfDecrypting = allOff.SaveLocations = allOff.EncryptToOtherFolder = true;
  allOff.DecryptToOriginal = false;
  allOff.RememberKey = true;
  allOff.WrapText = false;
  allOff.RoundsText = "42";
  allOff.OpenFolderAfter = false;
  allOff.DecryptToDefault = true;
  allOff.OperationReport = false;
  TSetupChoices odd = defaults;  // characters no flag names
  odd.DecryptToOriginal = true;  // flag 8 is on unless "0"
  odd.RoundsText = "xy";
  // Third row, traced: the characters no flag names read as the defaults. Index 7, flag 8, reads
  // as on because it is not '0'. Indices 10 and 11 carry the rounds text "xy" through unchanged,
  // and indices 15 and 16 are left alone on writing. The rest is rewritten from the choices,
  // giving 0111111111xy111x0.
  const std::vector<Row> rows = {
      {DefaultOptionFlags, defaults, DefaultOptionFlags},
      {"10020000004200010", allOff, "10020000004200010"},
      {"x1979x1x1xxyxx9x0", odd, "0111111111xy111x0"},
      {"0111", defaults, DefaultOptionFlags},  // a short string reads as the defaults
  };
  for (const Row& r : rows) {
    const TSetupChoices read = SetupChoicesFromFlags(r.flags);
    EXPECT_TRUE(read == r.choices) << r.flags;
    std::string flags = r.flags;
    StoreSetupChoices(read, flags);
    EXPECT_EQ(flags, r.stored) << r.flags;
  }
  // TextMode 3 and KeySize 0 are written to indices 2 and 3, so a default string gets "30" there.
  TSetupChoices chat;
  chat.TextMode = 3;
  chat.KeySize = 0;
  std::string flags = DefaultOptionFlags;
  StoreSetupChoices(chat, flags);
  EXPECT_EQ(flags.substr(2, 2), "30");
  // The rounds text is the two characters at indices 10 and 11 with a leading zero dropped: "01"
  // reads as "1" and "07" as "7".
  EXPECT_EQ(SetupChoicesFromFlags("00701111110111101").RoundsText, "1");
  EXPECT_EQ(SetupChoicesFromFlags("00701111110711101").RoundsText, "7");
}

// A document is handed to the desktop by its name: what its viewer opens is
// what lies under that name then. It and DOC are held to the settings file's
// rule, and the program's folder and those above it to the rule of a way
// (a sticky one of the user's or root's may be shared), so that nobody else
// can have put it there or swap it in afterwards.
TEST(SetupFlags, ADocumentOthersCouldHaveChosenIsRefusedWithTheReason) {
  namespace fs = std::filesystem;
  TTempFolder temp;
  // top lies above the program's folder, so the check of every folder on the way can be tried on
  // one the test owns; the document sits at top/program/DOC.
  const std::string top = temp / "shared", program = top + "/program", doc = program + "/DOC";
  const std::string manual = doc + "/" + ManualDocument;
  // Both builders must give DocumentRefusal's wording exactly, since each row compares the whole
  // string; notOpened is for faults of the document itself, wayRefused for those of a folder on
  // its path.
  const auto notOpened = [&](const std::string& reason) {
    return "Document " + manual + " " + reason + ". A document that another user could have written is not opened";
  };
  const auto wayRefused = [&](const std::string& folder, const std::string& reason) {
    return "Document " + manual + " is not opened: folder " + folder + " " + reason +
           ", so another user could have put another document in its place";
  };
  const std::string missing = "Document " + manual + " is missing. It belongs in the folder DOC beside the program.";
  const std::string others = "can be written by other users", list = others + " through its access control list";
  struct Row {
    const char* what;
    std::function<void()> prepare;
    std::string refusal;  // empty: opened
  };
  // The first three rows pass: a document others may only read, and a program folder that is
  // sticky and writable by all; the same sticky mode on DOC is refused further down.
  const std::vector<Row> rows = {
      {"the user's own", [] {}, ""},
      {"read by others", [&] { fs::permissions(manual, fs::perms(0644)); }, ""},
      {"in a sticky folder of the user's", [&] { ASSERT_EQ(::chmod(program.c_str(), 01777), 0); }, ""},
      {"missing", [&] { fs::remove(manual); }, missing},
      {"without DOC", [&] { fs::remove_all(doc); }, missing},
      {"a folder", [&] { fs::remove(manual); fs::create_directory(manual); }, missing},
      {"a link to the user's own file",
       [&] {
         // The link is refused even though its target meets every other rule.
         fs::rename(manual, program + "/real.pdf");
         fs::create_symlink(program + "/real.pdf", manual);
       },
       notOpened("is a symbolic link")},
      {"others may write", [&] { fs::permissions(manual, fs::perms(0646)); }, notOpened(others)},
      {"another user may write by its list", [&] { SetAccessList(manual, "u::rw-,u:12345:rw-,g::r--,m::rw-,o::r--"); },
       notOpened(list)},
      {"another user's", [&] { ASSERT_EQ(::chown(manual.c_str(), 12345, 12345), 0); },
       notOpened("belongs to another user")},
      {"DOC others may write", [&] { ASSERT_EQ(::chmod(doc.c_str(), 0777), 0); }, wayRefused(doc, others)},
      {"DOC sticky, others may write", [&] { ASSERT_EQ(::chmod(doc.c_str(), 01777), 0); }, wayRefused(doc, others)},
      {"DOC another user may write by its list",
       [&] { SetAccessList(doc, "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x"); }, wayRefused(doc, list)},
      {"DOC another user's", [&] { ASSERT_EQ(::chown(doc.c_str(), 12345, 12345), 0); },
       wayRefused(doc, "belongs to another user")},
      {"DOC a link to the user's own folder",
       [&] {
         fs::rename(doc, program + "/docs");
         fs::create_directory_symlink(program + "/docs", doc);
       },
       wayRefused(doc, "is a symbolic link")},
      {"the program's folder others may write", [&] { ASSERT_EQ(::chmod(program.c_str(), 0777), 0); },
       wayRefused(program, others)},
      {"the program's folder another user may write by its list",
       [&] { SetAccessList(program, "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x"); }, wayRefused(program, list)},
      {"a folder above it others may write", [&] { ASSERT_EQ(::chmod(top.c_str(), 0777), 0); },
       wayRefused(top, others)},
  };
  // Each row starts from a fresh tree, with folders at 0755 and the document at 0600, so a row's
  // change never carries into the next.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(top);
    fs::create_directories(doc);
    TTempFolder::Write(manual, "%PDF");
    for (const std::string& path : {top, program, doc}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(manual.c_str(), 0600), 0);
    r.prepare();
    // The program folder is passed with its trailing slash, and DOC and the name are added to it,
    // so "" gives "DOC/" plus the name, as the final check shows.
    EXPECT_EQ(DocumentRefusal(program + "/", ManualDocument), r.refusal);
    // The last row leaves top writable by all; it is set back before the next row removes the
    // tree.
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  }
  // No program folder known: nothing to open.
  EXPECT_EQ(DocumentRefusal("", ManualDocument),
            std::string("Document DOC/") + ManualDocument +
                " is missing. It belongs in the folder DOC beside the program.");
}

}  // namespace
