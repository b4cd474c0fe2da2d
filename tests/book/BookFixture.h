// The book test fixture: a temporary folder, scripted answers and keys, and
// helpers that build books the way the window does.
#pragma once

#include "book/BookFile.h"
#include "book/BookFormat.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/ScriptedInterface.h"
#include "engine/ByteOrder.h"
#include "engine/QelmCipher.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/MainWindowState.h"
#include "platform/Files.h"
#include "tests/platform/TempFolder.h"

#include "book/BookCommands.h"

// Internal linkage: every test file of the program gets its own copy.
namespace booktest {
namespace {

// A clock whose tick moves on at every reading, so that saves start from
// different vectors as they do in real time.
TClockReading SteppingClock() {
  static uint32_t tick = 123456789u;
  return {++tick, 2026, 12, 12, 20, 15, 30, 250};
}

using Bytes = std::vector<uint8_t>;

// Start values of every unit the book touches, before the scripted seams go in.
struct TBookUnits {
  TBookUnits() {
    ResetBookCommandsUnit();
    ResetMainWindowState();
    ResetKeySetupUnit();
    ResetKeyRequestUnit();
    SetInitVectorClock(SteppingClock);
  }
  ~TBookUnits() {
    ResetBookFileUnit();
    SetInitVectorClock(nullptr);
  }
};

// Saves fail at FailingStage while FailAtStage is the book's fault hook.
TBookFault FailingStage = bfRename;
[[maybe_unused]] bool FailAtStage(TBookFault stage) { return stage == FailingStage; }

// The main window's text area and book buttons as the book sees them.
struct TFakeBookHost : TBookHost {
  TFakeBookHost() { Previous = SetBookHost(this); }
  ~TFakeBookHost() override { SetBookHost(Previous); }
  TSecretString EditorText() const override { return Text; }
  void SetEditorText(std::string_view text) override { Type(std::string(text)); }
  void SetDocumentCaption(const std::string& caption) override { Caption = caption; }
  void EncryptDocumentEnabled(bool enabled) override { EncryptEnabled = enabled; }
  void ShowBookButtons(bool open) override { ButtonsShown = open; }
  void BookWindowClosed(bool documentOpen) override { ClosedWithDocument = documentOpen; }
  // The user types into the text area; its change event marks an unchanged
  // document changed.
  void Type(const std::string& text) {
    Text = text;
    if (DocumentState == 0) DocumentState = 1;
  }
  TSecretString Text;
  std::string Caption;
  bool EncryptEnabled = false;
  bool ButtonsShown = false;
  bool ClosedWithDocument = false;
  TBookHost* Previous = nullptr;
};

class BookTest : public ::testing::Test {
public:
  std::string Book() const { return temp / "notes.zlkb"; }
  std::string Read() const { return TTempFolder::Read(Book()); }

  // A new book saved under key, holding folders (path, name) and documents
  // (folder, title, text), added one save each as the window does.
  void Create(const std::string& key, const std::vector<std::pair<std::string, std::string>>& folders,
              const std::vector<std::vector<std::string>>& documents) {
    BookFileName = "?";
    TargetFileName = Book();
    keys.Enter({key});
    keys.Enter({key});
    for (const auto& [path, name] : folders) BFolAdd(path, name);
    ASSERT_EQ(SzyfrujRozdzial(opRewrite), bwWritten);
    BookFileName = Book();
    for (const auto& d : documents) Add(d[0], d[1], d[2]);
  }

  // A new document of folder saved with text.
  void Add(const std::string& folder, const std::string& title, const std::string& text) {
    CurrentBookFolder = folder;
    TBookDocument& d = ListbDatAdd(folder, title, ShownDocumentCount() + 1);
    d.Status = bsNew;
    OpenDocument = &d;
    ASSERT_EQ(SzyfrujRozdzial(opSaveDocument, text), bwWritten);
  }

  int32_t Reopen(const std::string& key) {
    ResetBookFileUnit();
    BookFileName = Book();
    keys.Enter({key});
    return OtworzKsiazke();
  }

  std::string Text(const TBookDocument& d) {
    TSecretString text;
    const int32_t r = DeszyfrujRozdzial(d, readIntoContent, text);
    return (r < 10 ? "" : "!") + std::string(text.View());
  }

  // The whole book as text: folders, then documents with number and text.
  std::vector<std::string> Tree() {
    std::vector<std::string> tree;
    for (const TBookFolder& f : BookFolders) tree.push_back("F " + std::string(f.Path) + " " + std::string(f.Name));
    for (const TBookDocument& d : BookDocuments)
      tree.push_back("D " + std::string(d.Folder) + " " + std::to_string(d.Number) + " " + std::string(d.Title) +
                     " = " + Text(d));
    return tree;
  }

  TBookDocument& Document(const std::string& title) {
    for (TBookDocument& d : BookDocuments)
      if (d.Title.View() == title) return d;
    throw std::runtime_error("no document " + title);
  }

  TBookOffsets Offsets() {
    const std::string file = Read();
    TBookOffsets o;
    EXPECT_TRUE(OpenBookHeader(BookKey, reinterpret_cast<const uint8_t*>(file.data()), o));
    WipeState(LiveState);
    return o;
  }

  std::string Unit(const std::string& file, const TBookDocument& d) {
    return file.substr(static_cast<size_t>(d.Position), static_cast<size_t>(d.Length + BookUnitOverhead));
  }

  bool TempLeft() const {
    for (auto& e : std::filesystem::directory_iterator(temp.Path()))
      if (e.path().filename() != "notes.zlkb") return true;
    return false;
  }

  TBookUnits units;
  TTempFolder temp;
  TScriptedInterface ui;
  TScriptedKeyEntry keys;
};

}  // namespace
}  // namespace booktest
