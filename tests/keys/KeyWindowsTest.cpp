/*
 * Tests the key-entry window (Form6), the key generator (Form3) and the zoom view (Form5) by
 * driving them through scripted modal runs. Each test queues callbacks with Script.Then. When
 * RequestKey, RequestConfirmedKey, RunKeyGenerator or ShowZoomKey shows a dialog modally, the next
 * queued callback runs against it, types or clicks, and closes it. After the call returns, the
 * test checks the result, the work key, the messages and the wiped key state. The fixture resets
 * every key unit before and after each test and rebuilds the key windows. KeyOf gives a reference
 * key from the scripted key setup, so what the window produced can be compared with it.
 */
#include "keys/Decr.h"
#include "keys/SelDirUnit_Key.h"
#include "keys/Zoom.h"

#include "dialogs/ScriptedInterface.h"
#include "dialogs/TestApplication.h"
#include "dialogs/WindowBase.h"
#include "engine/QelmCipher.h"
#include "keys/KeyFile.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "tests/dialogs/FileDialogDriver.h"
#include "tests/keys/KeyEditChecks.h"
#include "tests/platform/FreedBlocks.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdlib.h>

namespace {

using Bytes = std::vector<uint8_t>;
// Copies the KeyLength bytes of WorkKey into a vector, so a result can still be compared after a
// later request overwrites WorkKey.
Bytes Work() { return Bytes(WorkKey, WorkKey + KeyLength); }
// An empty range (n == 0) counts as all zero, because std::all_of is true on an empty range.
bool AllZero(const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0; }); }
std::string Text(const QLabel* l) { return FromQ(l->text()); }

struct KeyWindowsTest : ::testing::Test {
  // Runs once for the whole suite, before any fixture is built, so the QWidget member below has an
  // application to live in.
  static void SetUpTestSuite() { TestApplication(); }
  QWidget Main;
  TModalScript Script;
  TScriptedInterface Ui;

  // Reset runs first so state left by an earlier test cannot leak in; the 800-pixel width is what
  // ZoomLayout later sees as 800 - 40 available.
  void SetUp() override {
    Reset();
    Main.setGeometry(100, 100, 800, 600);
    SetMainWindow(&Main);
    CreateKeyWindows();
  }
  // The script counters are checked while the key windows still exist. A dialog shown with no
  // queued callback, or one left open, fails the test that caused it.
  void TearDown() override {
    EXPECT_EQ(Script.Unscripted, 0);
    EXPECT_EQ(Script.LeftOpen, 0);
    DestroyKeyWindows();
    SetMainWindow(nullptr);
    Reset();
  }
  // Clears every unit the key windows touch, including the cipher state that ExpectWiped compares
  // against the start table.
  static void Reset() {
    ResetKeyRequestUnit();
    ResetKeySetupUnit();
    ResetKeyGeneratorUnit();
    ResetKeyFileDialogsUnit();
    ResetKeyFileUnit();
    ResetCipherUnit();
  }

  // The working key the scripted entry (the real key setup) gives.
  Bytes KeyOf(const std::vector<std::string>& keys) {
    // The installed handler is taken out and put back after the scoped entry ends, so the
    // RequestKey inside is answered by TScriptedKeyEntry instead of a window.
    auto handler = SetKeyRequestHandler(nullptr);
    Bytes key;
    {
      TScriptedKeyEntry entry;
      entry.Enter(keys);
      EXPECT_TRUE(RequestKey(KeyTagDecryptText).Accepted);
      // The key is copied out while the entry still exists; the entry's lifetime ends at the
      // closing brace, before the previous handler is restored.
      key = Work();
    }
    SetKeyRequestHandler(std::move(handler));
    return key;
  }

  // WorkKey is read before KeyOf replaces it.
  void ExpectWorkKeyOf(const std::vector<std::string>& keys) {
    const Bytes got = Work();
    EXPECT_EQ(got, KeyOf(keys));
  }
  // Both helpers send keystrokes to Form6's key edit unless another widget is given, so a shortcut
  // lands where a user's typing would.
  static void Type(const std::string& text) { QTest::keyClicks(Form6->Edit1, ToQ(text)); }
  static void Press(int key, Qt::KeyboardModifiers m = Qt::NoModifier, QWidget* to = nullptr) {
    QTest::keyClick(to ? to : Form6->Edit1, Qt::Key(key), m);
  }

  // Everything a closed key window must leave behind.
  static void ExpectWiped() {
    EXPECT_TRUE(KeySlots.empty());
    EXPECT_TRUE(CurrentKeyText.Empty());
    // The whole MaxKeyTextLength buffer is scanned, not just the current length, so leftover
    // characters past an emptied text would still fail.
    EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(CurrentKeyText.Data()), MaxKeyTextLength));
    EXPECT_TRUE(AllZero(KeyWorkBuffer, sizeof KeyWorkBuffer));
    EXPECT_TRUE(std::equal(LiveState.Perm, LiveState.Perm + 256, NormalStartTable.begin()));
    // Together with the comparison above, this requires the start table to be the identity
    // permutation; ASSERT stops at the first mismatch instead of printing 256 failures.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(LiveState.Perm[i], i) << "identity";
    EXPECT_EQ(LiveState.S, 0);
    EXPECT_EQ(LiveState.N, 0);
    EXPECT_TRUE(Form6->Edit1->text().isEmpty());
    EXPECT_FALSE(Form6->Label_Priv->isVisible());
  }
};

// One row per purpose tag: caption, OK, the pair of open buttons and the random-key button. Each
// row gets one queued callback and a RequestKey that Escape must cancel.
TEST_F(KeyWindowsTest, PurposesSetCaptionAndButtons) {
  struct Row {
    int32_t tag;
    const char* caption;
    bool ok, open, random;
  };
  const std::vector<Row> rows = {
      {0, " Key input for decrypted text", true, false, false},
      {1, " Key input to open archive", false, true, false},
      {3, " Input of key for encrypted archive", true, false, true},
      {4, " Input of key for encrypted text", true, false, true},
      {5, " Input of new archive encryption key", true, false, true},
      {6, " Input of new key for encrypted book", true, false, true},
      {11, " Input of key for files encrypted separately", true, false, true},
      {16, " Key input to open encrypted book", true, false, false},
      {98, " Input of key for files decrypted separately", true, false, false},
  };
  for (const Row& r : rows) {
    // The callback runs inside RequestKey during the same iteration, so the captured reference
    // still names the current row.
    Script.Then([&](QDialog& d) {
      EXPECT_EQ(FromQ(d.windowTitle()), r.caption);
      EXPECT_EQ(Form6->BitBtn1->isVisible(), r.ok);
      EXPECT_EQ(Form6->BitBtn4->isVisible(), r.open);
      EXPECT_EQ(Form6->BitBtn5->isVisible(), r.open);
      EXPECT_EQ(Form6->BitBtn6->isVisible(), r.random);
      EXPECT_FALSE(Form6->BitBtn8->isVisible());
      for (QWidget* w : {Form6->BitBtn14, Form6->BitBtn7, Form6->BitBtn9, Form6->BitBtn12, Form6->BitBtn2,
                         Form6->BitBtn3})
        EXPECT_TRUE(w->isVisible());
      EXPECT_EQ(Text(Form6->StaticText1), "Key 1  --  No data");
      EXPECT_EQ(Form6->focusWidget(), Form6->Edit1);
      Press(Qt::Key_Escape);
    });
    EXPECT_FALSE(RequestKey(r.tag).Accepted) << r.tag;
  }
  // The second entry keeps what the first showed, adds "Don't verify" and
  // drops "Create random key".
  Script.Then([](QDialog&) { Form6->BitBtn3->click(); });
  // Its result is not asserted. This first entry is only there so that the following KeyTagVerify
  // request has an entry to verify.
  RequestKey(KeyTagEncryptArchive);
  Script.Then([](QDialog& d) {
    EXPECT_EQ(FromQ(d.windowTitle()), " Key verification");
    EXPECT_TRUE(Form6->BitBtn8->isVisible());
    EXPECT_TRUE(Form6->BitBtn1->isVisible());
    EXPECT_FALSE(Form6->BitBtn6->isVisible());
    d.close();
  });
  RequestKey(KeyTagVerify);
}

TEST_F(KeyWindowsTest, TypedKeysCombineInAnyOrderAndEmptyKeys) {
  // For {"alpha", "beta"}: types alpha, Ctrl+Return to go to key 2, types beta, then Return
  // accepts. An empty list presses Return on an empty edit.
  auto enter = [&](int32_t tag, std::vector<std::string> keys) {
    Script.Then([keys](QDialog&) {
      for (size_t i = 0; i < keys.size(); ++i) {
        Type(keys[i]);
        if (i + 1 < keys.size()) Press(Qt::Key_Return, Qt::ControlModifier);
      }
      Press(Qt::Key_Return);
    });
    return RequestKey(tag);
  };
  ASSERT_TRUE(enter(KeyTagOpenBook, {"alpha", "beta"}).Accepted);
  const Bytes ab = Work();
  // Same keys in the other order and under another tag give the same work key, so neither order
  // nor purpose enters the combined key.
  ASSERT_TRUE(enter(KeyTagEncryptText, {"beta", "alpha"}).Accepted);
  EXPECT_EQ(Work(), ab);
  EXPECT_EQ(ab, KeyOf({"alpha", "beta"}));

  // Empty key: silent built-in key for decryption, the question for encryption.
  ASSERT_TRUE(enter(KeyTagDecryptSeparate, {}).Accepted);
  ExpectWorkKeyOf({});
  EXPECT_TRUE(Ui.Messages.empty());
  // The first constant-key question is answered Cancel and the second OK, so the question text is
  // recorded twice before the request is accepted.
  Ui.Answer({mbCancel});
  Script.Then([this](QDialog&) {
    Press(Qt::Key_Return);  // declined: the window stays
    EXPECT_TRUE(Form6->isVisible());
    Ui.Answer({mbOK});
    Press(Qt::Key_Return);
  });
  const TKeyRequestResult r = RequestKey(KeyTagEncryptArchive);
  EXPECT_TRUE(r.Accepted);
  EXPECT_EQ(r.Tag, KeyTagConstantKey);
  EXPECT_EQ(Ui.MessageTexts(), (std::vector<std::string>{ConstantKeyQuestion, ConstantKeyQuestion}));
  ExpectWorkKeyOf({});
}


TEST_F(KeyWindowsTest, RepeatedKeysAndPrivateMode) {
  // Repeated keys: refused for encryption (the window closes), combined for decryption.
  for (int32_t tag : {KeyTagEncryptSeparate, KeyTagDecryptText}) {
    Ui.Messages.clear();
    Script.Then([](QDialog&) {
      Type("same");
      Press(Qt::Key_Return, Qt::ControlModifier);
      Type("same");
      Press(Qt::Key_Return, Qt::ControlModifier);
      if (Form6->isVisible()) Press(Qt::Key_Return);
    });
    const bool encryption = tag == KeyTagEncryptSeparate;
    EXPECT_EQ(RequestKey(tag).Accepted, !encryption);
    EXPECT_EQ(Ui.MessageTexts(), encryption ? std::vector<std::string>{KeysRepeatMessage} : std::vector<std::string>{});
    EXPECT_TRUE(AllZero(WorkKey, KeyLength));  // refused, or a key that cancels itself
    ExpectWiped();
  }

  // "." and OK: private mode, key 2 is asked for; an empty key 2 asks about
  // the constant key in private mode.
  Ui.Messages.clear();
  // Answers the constant-key question that the empty key 2 raises in private mode.
  Ui.Answer({mbOK});
  Script.Then([](QDialog&) {
    Type(".");
    Press(Qt::Key_Return);
    EXPECT_TRUE(Form6->isVisible());
    EXPECT_TRUE(Form6->Label_Priv->isVisible());
    EXPECT_EQ(Text(Form6->Label_Priv), "Encryption in private mode  (click for information)");
    EXPECT_EQ(Text(Form6->StaticText1), "Key 2  --  No data");
    EXPECT_TRUE(Form6->Edit1->text().isEmpty());
    // Clicking the private-mode label shows exactly one information box, checked against
    // PrivateModeInfo below.
    Form6->Label_PrivClick();
    Press(Qt::Key_Return);
  });
  const TKeyRequestResult r = RequestKey(KeyTagEncryptText);
  EXPECT_TRUE(r.Accepted);
  EXPECT_EQ(r.Tag, KeyTagConstantKey);
  EXPECT_EQ(Ui.MessageTexts(), std::vector<std::string>{std::string(ConstantKeyQuestion) + " IN PRIVATE MODE"});
  ASSERT_EQ(Ui.InfoTexts.size(), 1u);
  EXPECT_EQ(Ui.InfoTexts[0].Text, PrivateModeInfo);
  ExpectWorkKeyOf({});
  ExpectWiped();

  // A private key with a second key is accepted by OK.
  Script.Then([](QDialog&) {
    Type(".");
    Press(Qt::Key_Return);
    Type("secret");
    Press(Qt::Key_Enter, Qt::KeypadModifier);  // keypad Enter is Enter
  });
  EXPECT_TRUE(RequestKey(KeyTagDecryptText).Accepted);
  ExpectWorkKeyOf({".", "secret"});
  const Bytes privateKey = Work();
  // "." followed by "secret" must not equal "secret" alone, so the private marker enters the
  // derived key.
  EXPECT_NE(privateKey, KeyOf({"secret"}));
}

TEST_F(KeyWindowsTest, VerificationThroughTheWindow) {
  // The reference key comes from the scripted entry, not from the window under test.
  const Bytes key = KeyOf({"k1"});
  struct Row {
    const char* name;
    std::function<void()> second;
    bool accepted;
    bool message;
  };
  // In every row the first window gets "k1". The "don't verify" row still yields k1's key, so the
  // second text "zz" is ignored when Shift+Enter skips verification.
  const std::vector<Row> rows = {
      {"same key", [] { Type("k1"); Press(Qt::Key_Return); }, true, false},
      {"other key", [] { Type("k2"); Press(Qt::Key_Return); }, false, true},
      {"don't verify", [] { Type("zz"); Press(Qt::Key_Return, Qt::ShiftModifier); }, true, false},
      {"cancel", [] { Type("k1"); Press(Qt::Key_Escape); }, false, false},
      {"close box", [] { Type("k1"); Form6->close(); }, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ui.Messages.clear();
    Script.Then([](QDialog&) {
      Type("k1");
      Press(Qt::Key_Return);
    });
    // Queued after the first callback, so it serves the verification window that opens when the
    // first window accepts.
    Script.Then([&](QDialog&) { row.second(); });
    const TKeyRequestResult r = RequestConfirmedKey(KeyTagEncryptArchive);
    EXPECT_EQ(r.Accepted, row.accepted);
    EXPECT_EQ(Work(), row.accepted ? key : Bytes(KeyLength, 0));
    EXPECT_EQ(Ui.MessageTexts(),
              row.message ? std::vector<std::string>{KeysDifferentMessage} : std::vector<std::string>{});
    ExpectWiped();
  }
}

TEST_F(KeyWindowsTest, KeyboardTable) {
  struct Row {
    const char* name;
    int32_t tag;
    int key;
    Qt::KeyboardModifiers mods;
    // What the stroke did: "accept", "next", "dontverify", "update", "cancel", "clear",
    // "save", "zoom", "load", "generator" or "" (nothing).
    std::string effect;
  };
  // Tag 1 is the open-archive purpose with the two open buttons, and tag 0 has no random-key
  // button. This is why Ctrl+K does nothing there, matching the caption table.
  const std::vector<Row> rows = {
      {"Enter", 3, Qt::Key_Return, Qt::NoModifier, "accept"},
      {"keypad Enter", 3, Qt::Key_Enter, Qt::KeypadModifier, "accept"},
      // Enter with other modifiers opens or accepts as Enter does.
      {"Ctrl+Shift+Enter", 3, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "accept"},
      {"Alt+Enter", 3, Qt::Key_Return, Qt::AltModifier, "accept"},
      {"Ctrl+Enter", 3, Qt::Key_Return, Qt::ControlModifier, "next"},
      {"Shift+Enter without its buttons", 3, Qt::Key_Return, Qt::ShiftModifier, "accept"},
      {"Shift+Enter opens for update", 1, Qt::Key_Return, Qt::ShiftModifier, "update"},
      {"Enter opens for decryption", 1, Qt::Key_Return, Qt::NoModifier, "decrypt"},
      {"Alt+Enter opens for decryption", 1, Qt::Key_Return, Qt::AltModifier, "decrypt"},
      {"Shift+Alt+Enter opens for decryption", 1, Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, "decrypt"},
      {"Shift+Enter does not verify", 2, Qt::Key_Return, Qt::ShiftModifier, "dontverify"},
      {"Esc", 3, Qt::Key_Escape, Qt::NoModifier, "cancel"},
      {"Shift+Esc", 3, Qt::Key_Escape, Qt::ShiftModifier, "clear"},
      {"Ctrl+Esc", 3, Qt::Key_Escape, Qt::ControlModifier, ""},
      {"Ctrl+Space", 3, Qt::Key_Space, Qt::ControlModifier, "save"},
      {"Shift+Space", 3, Qt::Key_Space, Qt::ShiftModifier, "zoom"},
      {"Ctrl+Shift+Space", 3, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier, ""},
      {"Insert", 3, Qt::Key_Insert, Qt::NoModifier, "load"},
      {"Ctrl+K", 3, Qt::Key_K, Qt::ControlModifier, "generator"},
      {"Ctrl+K without the button", 0, Qt::Key_K, Qt::ControlModifier, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Ui.FileDialogs.clear();
    Ui.Messages.clear();
    bool stillOpen = false;
    std::string status, edit;
    int shown = 0;
    Script.Then([&](QDialog&) {
      Type("ab");
      const int before = Script.Shown;
      // Queued before the key press, so the zoom or generator dialog opened by the shortcut has a
      // callback that closes it and returns control here.
      if (r.effect == "zoom" || r.effect == "generator") Script.Then([](QDialog& d) { d.close(); });
      // Makes the next file dialog cancel, so save and load open exactly one dialog and change
      // nothing.
      Ui.CancelFile();
      Press(r.key, r.mods);
      // Script.Shown grows by one for each dialog shown, so the difference counts the dialogs the
      // single key press opened.
      shown = Script.Shown - before;
      stillOpen = Form6->isVisible();
      status = Text(Form6->StaticText1);
      edit = FromQ(Form6->Edit1->text());
      Ui.FileAnswers.clear();
      // The window is closed here when the stroke left it open, so RequestKey returns and the
      // row's result can be checked.
      if (stillOpen) Form6->close();
    });
    const TKeyRequestResult res = RequestKey(r.tag);
    const bool closes = r.effect == "accept" || r.effect == "cancel" || r.effect == "update" ||
                        r.effect == "decrypt" || r.effect == "dontverify";
    EXPECT_EQ(stillOpen, !closes);
    EXPECT_EQ(res.Accepted, closes && r.effect != "cancel");
    EXPECT_EQ(res.ArchiveOpenMode,
              r.effect == "update" ? OpenForUpdate : r.effect == "decrypt" ? OpenForDecryption : 0);
    EXPECT_EQ(res.Tag == KeyTagDontVerify, r.effect == "dontverify");
    // Ctrl+Enter moves on to an empty key 2. Shift+Esc clears key 1, and closing the generator
    // without a key leaves key 1 empty. Every other stroke must leave the typed "ab" in place.
    const std::string expectedStatus = r.effect == "next"    ? "Key 2  --  No data"
                                       : r.effect == "clear" || r.effect == "generator" ? "Key 1  --  No data"
                                       : "Key 1  [9 bits of randomness  /  2 characters]  --  Entered";
    if (stillOpen) {
      EXPECT_EQ(status, expectedStatus);
      // No character is typed by a shortcut.
      EXPECT_EQ(edit, r.effect == "next" || r.effect == "clear" || r.effect == "generator" ? "" : "ab");
    }
    EXPECT_EQ(Ui.FileDialogs.size(), r.effect == "save" || r.effect == "load" ? 1u : 0u);
    EXPECT_EQ(shown, r.effect == "zoom" || r.effect == "generator" ? 1 : 0);
    ExpectWiped();
  }
}

TEST_F(KeyWindowsTest, TypingKeysBringTheFocusBackToTheKey) {
  Script.Then([](QDialog&) {
    ExpectTypingKeysFocusTheKey(*Form6, Form6->BitBtn7);
    ExpectTypingKeysFocusTheKey(*Form6, Form6->CheckBoxKey);
    Form6->close();
  });
  RequestKey(KeyTagEncryptArchive);
}

// The key window's and the generator's key edits.
TEST_F(KeyWindowsTest, KeysAreHiddenBehindStars) {
  Script.Then([](QDialog&) {
    ExpectKeyShownAsStars(*Form6);
    Form6->close();
  });
  RequestKey(KeyTagEncryptArchive);
  Script.Then([](QDialog& d) {
    // Three typed characters must display as three stars.
    Form3->Edit1->setText("abc");
    EXPECT_EQ(Form3->Edit1->displayText(), "***");
    d.close();
  });
  RunKeyGenerator(false);
}

// In the real open dialog a key file's name typed without ".txt" loads it.
TEST_F(KeyWindowsTest, LoadKeyTakesANameTypedWithoutItsExtension) {
  // mkdtemp rewrites the XXXXXX part in place, which is why the pattern is a writable char array
  // rather than a string literal.
  char pattern[] = "/tmp/keywin-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  ASSERT_EQ(WriteKeyFile(dir + "/k.txt", "loaded key"), KeyFileWritten);
  KeyOpenDialog.FileName.clear();
  KeyOpenDialog.InitialDir = dir;
  // While this object lives, the file dialog is a real dialog, driven by the nested callback
  // queued inside the key window's script.
  TRealFileDialogs real(Ui);
  Script.Then([&](QDialog&) {
    // Queued before Insert, so the open dialog that Insert shows receives it and types just "k".
    Script.Then([](QDialog& d) { TypeIntoFileDialog(d, "k"); });
    Press(Qt::Key_Insert);
    // The status reports 10 characters, the length of "loaded key".
    EXPECT_EQ(Text(Form6->StaticText1), "Key 1  [40 bits of randomness  /  10 characters]  --  Loaded");
    // Return goes to BitBtn1 because a load moves the focus there, as the next test checks.
    Press(Qt::Key_Return, Qt::NoModifier, Form6->BitBtn1);
  });
  EXPECT_TRUE(RequestKey(KeyTagDecryptText).Accepted);
  ExpectWorkKeyOf({"loaded key"});
  std::filesystem::remove_all(dir);
}

TEST_F(KeyWindowsTest, LoadedKeyIsUsedWithoutShowingIt) {
  char pattern[] = "/tmp/keywin-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string file = dir + "/k.txt";
  ASSERT_EQ(WriteKeyFile(file, "loaded key"), KeyFileWritten);
  // With CheckBox1 off, the loaded key is used but the edit stays empty. With it on, the text
  // appears. Status, focus and the resulting key are the same either way.
  for (bool show : {false, true}) {
    Ui.ChooseFile(file);
    Script.Then([&](QDialog&) {
      Form6->CheckBox1->setChecked(show);
      Press(Qt::Key_Insert);
      EXPECT_EQ(FromQ(Form6->Edit1->text()), show ? "loaded key" : "");
      EXPECT_EQ(Text(Form6->StaticText1), "Key 1  [40 bits of randomness  /  10 characters]  --  Loaded");
      EXPECT_EQ(Form6->focusWidget(), Form6->BitBtn1);
      Press(Qt::Key_Return, Qt::NoModifier, Form6->BitBtn1);
    });
    EXPECT_TRUE(RequestKey(KeyTagDecryptText).Accepted);
    ExpectWorkKeyOf({"loaded key"});
  }
  // A failed load leaves no key.
  Ui.ChooseFile(dir + "/missing.txt");
  Script.Then([&](QDialog&) {
    Type("typed");
    Press(Qt::Key_Insert);
    EXPECT_EQ(Text(Form6->StaticText1), "Key 1  --  No data");
    EXPECT_TRUE(Form6->Edit1->text().isEmpty());
    Press(Qt::Key_Escape);
  });
  EXPECT_FALSE(RequestKey(KeyTagDecryptText).Accepted);
  std::filesystem::remove_all(dir);
}

TEST_F(KeyWindowsTest, StatusTextRememberKeyAndByteLimit) {
  RememberKeyDefault = true;
  Script.Then([](QDialog&) {
    EXPECT_TRUE(Form6->CheckBoxKey->isChecked());
    Type("abc");
    EXPECT_EQ(Text(Form6->StaticText1), "Key 1  [13 bits of randomness  /  3 characters]  --  Entered");
    Form6->CheckBoxKey->click();
    // Clicking the box updates RememberKeyDefault at once, not only when the window closes.
    EXPECT_FALSE(RememberKeyDefault);
    // 77 two-byte characters fill 154 bytes; a 78th would pass 155.
    Press(Qt::Key_Escape, Qt::ShiftModifier);
    const std::string e = "\xc3\xa9";
    std::string text;
    for (int i = 0; i < 77; ++i) text += e;
    Form6->Edit1->insert(QString::fromUtf8(text));
    // A 78th é would make 156 bytes, over the 155-byte limit, so it is refused and the text stays
    // at 154; the one-byte "x" then fits exactly at 155.
    Form6->Edit1->insert(QString::fromUtf8(e));
    EXPECT_EQ(Form6->Edit1->text().toUtf8().size(), 154);
    Type("x");
    EXPECT_EQ(Form6->Edit1->text().toUtf8().size(), 155);
    Press(Qt::Key_Return);
  });
  const TKeyRequestResult r = RequestKey(KeyTagOpenBook);
  EXPECT_TRUE(r.Accepted);
  // The box was unchecked during the session, so the result does not ask to remember the key.
  EXPECT_FALSE(r.RememberKey);

  // Text mode remembers unless the book asks.
  TextModeActive = true;
  TextModeRemembersKey = true;
  for (auto [tag, wanted] : {std::pair{KeyTagEncryptText, true}, std::pair{KeyTagOpenBook, false}}) {
    // A lambda cannot capture a structured binding before C++20, so the value is copied into a
    // plain variable the callback can capture.
    const bool checked = wanted;
    Script.Then([&](QDialog& d) {
      EXPECT_EQ(Form6->CheckBoxKey->isChecked(), checked);
      d.close();
    });
    RequestKey(tag);
  }
}

TEST_F(KeyWindowsTest, GeneratedKeyFromTheKeyWindow) {
  // A fresh generator form whose clock is a counter: each call returns 100 more (1100, 1200, …),
  // so the time-driven generation repeats the same way.
  Form3 = new TForm3;
  uint32_t now = 1000;
  Form3->Generator = TKeyGenerator([&] { return now += 100; });
  std::string generated;
  Script.Then([&](QDialog&) {
    Type("dropped");
    // Ctrl+K shows the generator modally inside this callback, so the second queued callback runs
    // now. The checks below see the window after the generator has closed itself.
    Press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(Text(Form6->StaticText1), "Key 1  [256 bits]  --  Random key generated");
    EXPECT_TRUE(Form6->Edit1->text().isEmpty());
    generated = std::string(CurrentKeyText.View());
    Press(Qt::Key_Return, Qt::NoModifier, Form6->BitBtn1);
  });
  Script.Then([&](QDialog& d) {
    EXPECT_EQ(FromQ(d.windowTitle()), " Key Generation Module");
    EXPECT_FALSE(Form3->BitBtn11->isVisible());
    EXPECT_FALSE(Form3->BitBtn2->isVisible());
    EXPECT_FALSE(Form3->PageControl1->isTabVisible(1));
    // CheckBox1 is clicked, then Ctrl+Space on BitBtn6 starts generation, which the "Generating"
    // status confirms.
    Form3->CheckBox1->click();
    QTest::keyClick(Form3->BitBtn6, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(Text(Form3->StaticText1), "Key 1  [256 bits  /  45 characters]  --  Generating");
    // Mouse moves feed the generator until it closes itself. At i = 127 the counter shows 127 * 8
    // = 1016, eight per move, and the key edit already holds 45 characters.
    for (int i = 1; i <= 128 && d.isVisible(); ++i) {
      Form3->Panel1MouseMove(i * 9 % 256, i * 5 % 256);
      if (i == 127) {
        EXPECT_EQ(FromQ(Form3->StaticText8->text()), std::to_string(127 * 8));
        EXPECT_EQ(FromQ(Form3->Edit1->text()).size(), 45u);
      }
    }
    EXPECT_FALSE(d.isVisible()) << "closes by itself with the key";
  });
  EXPECT_TRUE(RequestKey(KeyTagEncryptArchive).Accepted);
  ASSERT_EQ(generated.size(), 45u);
  // The 45-character generated text, entered as a key, gives the same work key the window
  // accepted.
  ExpectWorkKeyOf({generated});
  EXPECT_TRUE(Form3->Edit1->text().isEmpty());
}

// Showing the key in the edit fields, on every mouse move and on "Show key",
// leaves no copy of it in freed memory of ours.
TEST_F(KeyWindowsTest, ShownKeyLeavesNoCopyBehind) {
  Form3 = new TForm3;
  uint32_t now = 1000;
  Form3->Generator = TKeyGenerator([&] { return now += 100; });
  // The lambda reads CurrentKeyText afresh on each call, so the freed-block watcher looks for the
  // key as it is at that moment.
  const auto currentKey = [] { return CurrentKeyText.View(); };
  int leftInGenerator = -1, leftInKeyWindow = -1;
  Script.Then([&](QDialog&) {
    Press(Qt::Key_K, Qt::ControlModifier);
    WatchFreedBlocks(currentKey);
    Form6->CheckBox1->click();  // shows the generated key
    // Show, hide, show again: an odd count, so the key is displayed at the end, as the
    // 45-character edit text confirms.
    Form6->CheckBox1->click();
    Form6->CheckBox1->click();
    leftInKeyWindow = StopWatchingFreedBlocks();
    EXPECT_EQ(Form6->Edit1->text().size(), 45);
    Press(Qt::Key_Return, Qt::NoModifier, Form6->BitBtn1);
  });
  Script.Then([&](QDialog& d) {
    Form3->CheckBox1->click();
    QTest::keyClick(Form3->BitBtn6, Qt::Key_Space, Qt::ControlModifier);
    WatchFreedBlocks(currentKey);
    // Only freed memory released during the mouse moves is counted. The loop ends once the
    // generator closes itself with the key.
    for (int i = 1; i <= 128 && d.isVisible(); ++i) Form3->Panel1MouseMove(i * 9 % 256, i * 5 % 256);
    leftInGenerator = StopWatchingFreedBlocks();
  });
  EXPECT_TRUE(RequestKey(KeyTagEncryptArchive).Accepted);
  EXPECT_EQ(leftInGenerator, 0);
  EXPECT_EQ(leftInKeyWindow, 0);
}

TEST_F(KeyWindowsTest, StandaloneGeneratorJoinsAndWipesOnClose) {
  TScriptedKeyEntry noWindow;  // nothing may ask for a key meanwhile
  // Answers the message that reports the join.
  Ui.Answer({mbOK});
  std::string joined;
  Script.Then([&](QDialog&) {
    // Shift+Space makes the edit writable, and Return after typing moves to page 1, as the checks
    // in the lambda require.
    auto typeKey = [](const char* key) {
      QTest::keyClick(Form3->Edit1, Qt::Key_Space, Qt::ShiftModifier);
      EXPECT_FALSE(Form3->Edit1->isReadOnly());
      QTest::keyClicks(Form3->Edit1, key);
      QTest::keyClick(Form3->Edit1, Qt::Key_Return);
      EXPECT_EQ(Form3->PageControl1->currentIndex(), 1);
    };
    typeKey("first key");
    EXPECT_EQ(Text(Form3->StaticText1), "Key 1  [36 bits of randomness  /  9 characters]  --  Entered");
    // Ctrl+N on BitBtn5 starts a second key slot, and Ctrl+J below joins the two into one 48-bit
    // key. After the join, tab 0 is hidden and BitBtn14 is disabled.
    QTest::keyClick(Form3->BitBtn5, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Text(Form3->StaticText1), "Key 2  --  No data");
    typeKey("second key");
    QTest::keyClick(Form3->BitBtn5, Qt::Key_J, Qt::ControlModifier);
    joined = std::string(CurrentKeyText.View());
    EXPECT_EQ(Text(Form3->StaticText1), "Key  [48 bits  /  " + std::to_string(joined.size()) +
                                            " characters]  --  Joining of 2 keys");
    EXPECT_FALSE(Form3->PageControl1->isTabVisible(0));
    EXPECT_FALSE(Form3->BitBtn14->isEnabled());
    QTest::keyClick(Form3->BitBtn5, Qt::Key_Escape);
  });
  EXPECT_EQ(RunKeyGenerator(true), 2);
  // The standalone run marks the key window's Tag, although no key request was made, as the empty
  // Purposes list shows.
  EXPECT_EQ(Form6->Tag, KeyTagStandaloneGenerator);
  EXPECT_EQ(Ui.MessageTexts(), std::vector<std::string>{"2 keys were joined into a single 48-bit key"});
  EXPECT_FALSE(joined.empty());
  EXPECT_TRUE(CurrentKeyText.Empty());
  EXPECT_TRUE(KeySlots.empty());
  EXPECT_TRUE(AllZero(WorkKey, KeyLength));
  EXPECT_TRUE(AllZero(KeyWorkBuffer, sizeof KeyWorkBuffer));
  EXPECT_EQ(noWindow.Purposes.size(), 0u);

  // Outside the standalone role the multi-key commands explain themselves.
  Script.Then([&](QDialog& d) {
    // Outside the standalone role, each of these two commands answers with one message instead of
    // acting, giving the two messages counted below.
    Form3->BitBtn14Click();
    Form3->BitBtn1Click();
    d.close();
  });
  Ui.Messages.clear();
  EXPECT_EQ(RunKeyGenerator(false), 2);
  EXPECT_EQ(Ui.Messages.size(), 2u);
}

// The edit field's own copy of a shown key cannot be wiped; every way of
// closing the generator at least empties the field.
TEST_F(KeyWindowsTest, EveryWayOfClosingTheGeneratorEmptiesItsField) {
  TScriptedKeyEntry noWindow;
  const std::vector<std::pair<const char*, std::function<void(QDialog&)>>> ways = {
      {"Esc", [](QDialog&) { QTest::keyClick(Form3->BitBtn5, Qt::Key_Escape); }},
      {"Cancel", [](QDialog&) { Form3->BitBtn4->click(); }},
      {"OK", [](QDialog&) { Form3->BitBtn2->click(); }},
      {"close box", [](QDialog& d) { d.close(); }},
      {"Ctrl+Enter", [](QDialog&) { QTest::keyClick(Form3->BitBtn5, Qt::Key_Return, Qt::ControlModifier); }},
  };
  // CheckBox1 is reset after each way because the script toggles it. If it stayed checked, the
  // next click would hide the key and `shown` would be false.
  for (const auto& way : ways) {
    const auto& close = way.second;
    SCOPED_TRACE(way.first);
    bool shown = false;
    Script.Then([&](QDialog& d) {
      Form3->CheckBox1->click();
      QTest::keyClick(Form3->Edit1, Qt::Key_Space, Qt::ShiftModifier);
      QTest::keyClicks(Form3->Edit1, "shown key");
      QTest::keyClick(Form3->Edit1, Qt::Key_Return);
      // Confirms the key really was visible before closing, so the emptied field afterwards means
      // something.
      shown = FromQ(Form3->Edit1->text()) == "shown key";
      close(d);
    });
    RunKeyGenerator(true);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Form3->Edit1->text().isEmpty());
    EXPECT_TRUE(CurrentKeyText.Empty());
    Form3->CheckBox1->setChecked(false);
  }
}

TEST_F(KeyWindowsTest, GeneratorSizeAndClasses) {
  Script.Then([](QDialog& d) {
    Form3->Button2Click();
    EXPECT_EQ(FromQ(Form3->StaticText5->text()), "(128 bits)");
    // 99 is not accepted on exit: the size stays 16 bytes, matching the 128 bits shown just
    // before.
    Form3->Edit2->setText("99");
    Form3->Edit2Exit();
    EXPECT_EQ(KeySizeBytes, 16);
    Form3->Edit2->setText("");
    QTest::keyClicks(Form3->Edit2, "2");
    QTest::keyClick(Form3->Edit2, Qt::Key_Return);
    EXPECT_EQ(KeySizeBytes, 2);
    // Stepping down from 2 bytes leaves 2, so 2 is the lower bound of the step control.
    Form3->UpDown2Click(false);
    EXPECT_EQ(KeySizeBytes, 2);
    for (QCheckBox* c : {Form3->CheckBox4, Form3->CheckBox5, Form3->CheckBox6}) c->setChecked(false);
    // Starting with all three unchecked, the click and exit end with CheckBox4 and CheckBox5
    // checked and an alphabet of 33.
    Form3->CheckBox4Click();
    Form3->CheckBox4Exit();
    EXPECT_TRUE(Form3->CheckBox4->isChecked());
    EXPECT_TRUE(Form3->CheckBox5->isChecked());
    EXPECT_FALSE(Form3->CheckBox6->isChecked());
    EXPECT_EQ(AlphabetSize, 33);
    Form3->Button3Click();
    EXPECT_EQ(FromQ(Form3->Memo2->toPlainText()).substr(0, 36), "Time to break a key\nof size 512 bits");
    d.close();
  });
  RunKeyGenerator(false);
}

TEST_F(KeyWindowsTest, ZoomLayout) {
  // A wide window: groups of four, never split, lines as the width allows.
  const TZoomLayout wide = ZoomKeyLayout(45, 14, 20, 760, 40);
  ASSERT_EQ(wide.Cells.size(), 45u);
  for (size_t i = 0; i < 45; i += 4)
    for (size_t k = i + 1; k < std::min<size_t>(i + 4, 45); ++k) EXPECT_EQ(wide.Cells[k].Y, wide.Cells[i].Y);
  EXPECT_EQ(wide.Cells[0].X, 20);
  // Consecutive groups start 73 apart: 20, 93, 166, … The tenth starts at 20 + 9 * 73 = 677. The
  // eleventh would start at 750, and its cells would not end before 760.
  EXPECT_EQ(wide.Cells[4].X, 20 + 4 * 14 + 14 + 3);
  // A group fits while its four cells end before 760: ten groups on the first line.
  EXPECT_EQ(wide.Cells[39].Y, 40);
  EXPECT_EQ(wide.Cells[40].Y, 40 + 32);
  EXPECT_EQ(wide.Cells[44].X, 20 + 73);
  EXPECT_EQ(wide.Height, 40 + 32 + 32);
  // Narrower than a group: still one group per line, and it ends.
  const TZoomLayout narrow = ZoomKeyLayout(9, 14, 20, 30, 40);
  EXPECT_EQ(narrow.Cells[3].Y, 40);
  EXPECT_EQ(narrow.Cells[4].Y, 72);
  EXPECT_EQ(narrow.Cells[8].Y, 104);
  // Even with no cells the height includes one line: 40 + 32.
  EXPECT_EQ(ZoomKeyLayout(0, 14, 20, 760, 40).Height, 40 + 32);

  // The key is painted between the two lines, and painted away on close.
  auto keyPixels = [] {
    const QImage image = Form5->grab().toImage();
    int dark = 0;
    for (int y = Form5->Bevel1->geometry().bottom() + 2; y < Form5->Bevel2->y() - 1; ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 80;
    return dark;
  };
  ASSERT_TRUE(CurrentKeyText.Assign("abcd efgh"));
  Script.Then([&](QDialog& d) {
    EXPECT_EQ(FromQ(d.windowTitle()), " Zoom key");
    // Main is 800 wide, so the zoom window offers 760 for the key.
    EXPECT_EQ(Form5->AvailableWidth(), 800 - 40);
    EXPECT_EQ(Form5->focusWidget(), Form5->Button4);
    EXPECT_GT(keyPixels(), 0);
    QTest::keyClick(Form5->Button4, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(keyPixels(), 0);
  });
  ShowZoomKey();
}
}  // namespace
