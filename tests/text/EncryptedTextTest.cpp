/*
 * Tests for turning editor text into its encrypted form and back. SealText encrypts plain bytes
 * under WorkKey and IvBuffer, appends a tag and the vector, and writes Base64 in lines of 52
 * characters; OpenText reverses this and checks the tag. EncryptEditorText and DecryptEditorText
 * wrap these with key entry, driven by TScriptedKeyEntry, and with messages recorded by
 * TScriptedInterface, plus a key that can be remembered between commands. Every test starts and
 * ends with all units reset, and a counting clock is installed so each new vector differs from the
 * last.
 */
#include "text/EncryptedText.h"

#include "dialogs/ScriptedInterface.h"
#include "engine/Base64_Unit.h"
#include "engine/QelmCipher.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/MainWindowState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Both convert byte for byte, so embedded NULs and high bytes survive in either direction.
TSecretText Secret(const std::string& s) { return TSecretText(s.begin(), s.end()); }
std::string Plain(const TSecretText& t) { return std::string(t.begin(), t.end()); }

// True when every one of the n bytes is zero; for n of 0 std::all_of over an empty range also
// gives true.
bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t x) { return x == 0; });
}

// Every call gives a new clock reading, so every vector differs.
uint32_t Ticks = 0;
// Only the first field changes. It is incremented before it is returned, so the first reading has
// 1, and Ticks is never reset, so readings keep rising across every test in the run.
TClockReading CountingClock() { return {++Ticks, 2026, 12, 12, 20, 0, 0, 0}; }

std::string Decoded(const std::string& text) {
  // The buffer is sized by the decoder's capacity bound and then cut to the count Base64Decode
  // reports, so no trailing zero bytes are left in the result.
  std::string out(Base64DecodeCapacity(text.size()), '\0');
  out.resize(Base64Decode(text.data(), reinterpret_cast<uint8_t*>(out.data()), text.size()));
  return out;
}

// A text of n bytes with line breaks and a spread of byte values.
std::string Sample(size_t n) {
  std::string s(n, '\0');
  // Every 61st byte (index 60, 121, …) is a line feed; the others run through the 90 values from '
  // ' upwards, stepping by 7.
  for (size_t i = 0; i < n; ++i) s[i] = i % 61 == 60 ? '\n' : char(' ' + (i * 7) % 90);
  return s;
}

class EncryptedTextTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Reset runs first because it ends by clearing the clock hook; installing the clock before it
    // would undo the clock at once.
    Reset();
    SetInitVectorClock(CountingClock);
  }
  void TearDown() override { Reset(); }
  // Shared by SetUp and TearDown so no key, vector, cipher state or flag carries over from one
  // test into the next.
  static void Reset() {
    ResetEncryptedTextUnit();
    ResetKeyRequestUnit();
    ResetKeySetupUnit();
    ResetCipherUnit();
    ResetMainWindowState();
    ResetUserInterfaceState();
    SetInitVectorClock(nullptr);
  }

  // Sets WorkKey to the working key of these key texts.
  void UseKey(const std::vector<std::string>& keys) {
    TScriptedKeyEntry entry;
    // One entry only, for the decrypt purpose, so no confirmation is asked. A failed ASSERT here
    // returns from this helper only, and the calling test goes on.
    entry.Enter(keys);
    ASSERT_TRUE(RequestKey(KeyTagDecryptText).Accepted);
  }

  std::string Encrypt(const std::string& text, const std::string& key = "secret") {
    TScriptedKeyEntry entry;
    // The key is entered twice because encryption asks for it and then for a confirmation. The
    // editor's content is returned whatever the outcome, which is the unchanged text when
    // encryption fails.
    entry.Enter({key});
    entry.Enter({key});
    TSecretText editor = Secret(text);
    EncryptEditorText(editor);
    return Plain(editor);
  }

  std::string Decrypt(const std::string& text, const std::string& key = "secret") {
    TScriptedKeyEntry entry;
    // A single entry, since decryption never asks for a confirmation.
    entry.Enter({key});
    TSecretText editor = Secret(text);
    DecryptEditorText(editor);
    return Plain(editor);
  }

  // After a command finishes, the working key, the vector buffer and the live cipher state must
  // all be zero.
  void ExpectSecretsWiped() {
    EXPECT_TRUE(AllZero(WorkKey, sizeof WorkKey));
    EXPECT_TRUE(AllZero(IvBuffer, sizeof IvBuffer));
    EXPECT_TRUE(AllZero(&LiveState, sizeof LiveState));
  }

  // Records every message shown during the test, along with its buttons and kind, and answers with
  // whatever the test queues through Answer.
  TScriptedInterface ui;
};

// ---- The form ----

TEST_F(EncryptedTextTest, FormIsPinnedForAFixedKeyAndVector) {
  // A fixed key (i*3+1) and vector (0xA0+i) make the sealed form fully deterministic, so its exact
  // text can be pinned.
  for (size_t i = 0; i < KeyLength; ++i) WorkKey[i] = uint8_t(i * 3 + 1);
  for (size_t i = 0; i < IvLength; ++i) IvBuffer[i] = uint8_t(0xA0 + i);
  const Bytes vector(IvBuffer, IvBuffer + IvLength);
  const std::string text = "Hi\r\nthere";

  std::string sealed;
  ASSERT_EQ(SealText(text.data(), text.size(), sealed), ttOk);
  EXPECT_EQ(sealed, "5zFnvOjbuPQnG9aA7oTAUNM01rakg6MUeA+FTW6goaKjpKWmp6ip\r\nqqusra6v");

  // Encrypted bytes, tag, then the vector in the clear.
  const std::string binary = Decoded(sealed);
  // The decoded form is the text plus TextOverhead: the encrypted bytes, then the tag, then the 16
  // vector bytes in the clear.
  ASSERT_EQ(binary.size(), text.size() + TextOverhead);
  EXPECT_EQ(Bytes(binary.end() - 16, binary.end()), vector);
  EXPECT_NE(binary.substr(0, text.size()), text);

  TSecretText back;
  ASSERT_EQ(OpenText(sealed.data(), sealed.size(), back), ttOk);
  EXPECT_EQ(Plain(back), text);
}

// The form written out the long way: the protected unit over an explicit
// cipher state, the tag and the vector appended, and a plain Base64 encoder
// that breaks its output after every 52 characters.
std::string ReferenceForm(const std::string& plain, const uint8_t* key, const uint8_t* vector) {
  Bytes binary(plain.begin(), plain.end());
  // The state starts value-initialised and is keyed with the vector as salt, just as the unit does
  // it, so any drift in the unit's form shows up as a mismatch.
  TCipherState state{};
  KeyScheduleKeySaltKey(state, key, vector, uint8_t(KeyLength), uint8_t(IvLength));
  EncryptWithMac(state, binary.data(), uint32_t(binary.size()));
  FinishMac(state);
  // The 20-byte MAC accumulator is appended and then the 16 vector bytes, after which the state is
  // wiped.
  binary.insert(binary.end(), state.MacAcc, state.MacAcc + 20);
  binary.insert(binary.end(), vector, vector + 16);
  WipeState(state);

  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t onLine = 0;
  // Each group of three bytes gives four digits, and a short last group pads with '='. A break is
  // counted only for full groups, so when the binary length is a multiple of 39 the last line
  // still gets its CR LF. For example, 39 bytes give 13 groups, which is 52 characters followed by
  // "\r\n".
  for (size_t i = 0; i < binary.size(); i += 3) {
    const size_t left = binary.size() - i;
    const uint32_t group = uint32_t(binary[i]) << 16 | (left > 1 ? uint32_t(binary[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(binary[i + 2]) : 0);
    out += digits[group >> 18 & 63];
    out += digits[group >> 12 & 63];
    out += left > 1 ? digits[group >> 6 & 63] : '=';
    out += left > 2 ? digits[group & 63] : '=';
    if (left >= 3 && (onLine += 4) == 52) {
      out += "\r\n";
      onLine = 0;
    }
  }
  return out;
}

TEST_F(EncryptedTextTest, FormMatchesAnIndependentEncoding) {
  uint8_t key[KeyLength], vector[IvLength];
  // These bytes differ from those of the pinned test, so a form that only matches one fixed key
  // would fail here.
  for (size_t i = 0; i < KeyLength; ++i) key[i] = uint8_t(0x5A ^ (i * 11));
  for (size_t i = 0; i < IvLength; ++i) vector[i] = uint8_t(255 - i * 13);
  // Binary lengths around the 39-byte line: 37, 38, 39, 40, 41, 77, 78, 79, 117, and a long text.
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 41u, 42u, 43u, 81u, 1000u}) {
    SCOPED_TRACE(n);
    std::string text = Sample(n);
    // Positions 5, 28, 51, … get "\r\n" when odd and a two-byte UTF-8 letter when even. Each
    // replacement grows the text by one byte, so resize cuts it back to n.
    for (size_t at = 5; at < n; at += 23) text.replace(at, 1, at % 2 ? "\r\n" : "\xC3\xA9");
    text.resize(n);
    // Both buffers are set on every pass so that each length is sealed under the same key and
    // vector as the reference form.
    std::memcpy(WorkKey, key, sizeof key);
    std::memcpy(IvBuffer, vector, sizeof vector);
    std::string sealed;
    ASSERT_EQ(SealText(text.data(), text.size(), sealed), ttOk);
    EXPECT_EQ(sealed, ReferenceForm(text, key, vector));
    TSecretText back;
    ASSERT_EQ(OpenText(sealed.data(), sealed.size(), back), ttOk);
    EXPECT_EQ(Plain(back), text);
  }
}

// What the editor's command hands to the form: its lines joined by CR LF,
// encrypted under the typed key's working key with the vector the key window
// made.
TEST_F(EncryptedTextTest, CommandEncryptsTheEditorLinesJoinedByCrLf) {
  // The working key of "reference" is copied out as the key the reference form must use.
  UseKey({"reference"});
  uint8_t key[KeyLength];
  std::memcpy(key, WorkKey, sizeof key);
  for (const std::string& lines : {std::string("one\ntwo\n\nfour"), std::string("\n"), std::string("x")}) {
    SCOPED_TRACE(lines);
    const std::string sealed = Encrypt(lines, "reference");
    std::string crlf;
    for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string binary = Decoded(sealed);
    ASSERT_EQ(binary.size(), crlf.size() + TextOverhead);
    // The vector is taken from the command's own output, because the key window makes it from the
    // clock and the test cannot choose it.
    const Bytes vector(binary.end() - 16, binary.end());
    std::string editorForm = ReferenceForm(crlf, key, vector.data());
    std::string bare;
    // The editor is given lines split by LF alone, so the reference form has its CRs removed
    // before the comparison.
    for (char c : editorForm)
      if (c != '\r') bare += c;
    EXPECT_EQ(sealed, bare);
  }
}

TEST_F(EncryptedTextTest, LinesHold52CharactersAndBreakWithCrLf) {
  UseKey({"layout"});
  for (size_t n : {1u, 2u, 3u, 4u, 42u, 81u, 1000u}) {
    SCOPED_TRACE(n);
    std::string sealed;
    ASSERT_EQ(SealText(Sample(n).data(), n, sealed), ttOk);
    const size_t binary = n + TextOverhead;
    // The length is the Base64 length plus 2 for each full 39-byte line. For n of 3 the binary is
    // 39 bytes, giving 52 + 2 = 54.
    EXPECT_EQ(sealed.size(), (binary + 2) / 3 * 4 + binary / 39 * 2);
    size_t start = 0;
    std::vector<std::string> lines;
    for (size_t at; (at = sealed.find("\r\n", start)) != std::string::npos; start = at + 2)
      lines.push_back(sealed.substr(start, at - start));
    const std::string last = sealed.substr(start);
    for (const std::string& line : lines) EXPECT_EQ(line.size(), 52u);
    EXPECT_LE(last.size(), 52u);
    EXPECT_EQ(last.empty(), binary % 39 == 0);  // a full last line keeps its CR LF
    EXPECT_EQ(sealed.find_first_not_of(std::string(Base64Alphabet) + "\r\n"), std::string::npos);
  }
  // One byte: 37 bytes, one line ending in two pads; three bytes: a full line.
  std::string one, three;
  // One byte gives 37 binary bytes: 12 full groups and one leftover byte, so 52 characters ending
  // in "==" and no break. Three bytes fill the line exactly.
  ASSERT_EQ(SealText("x", 1, one), ttOk);
  ASSERT_EQ(SealText("xyz", 3, three), ttOk);
  EXPECT_EQ(one.size(), 52u);
  EXPECT_EQ(one.substr(50), "==");
  EXPECT_EQ(three.size(), 54u);
  EXPECT_EQ(three.substr(52), "\r\n");
}

TEST_F(EncryptedTextTest, DamagedOrHostileTextIsRefusedWithoutReadingPastIt) {
  UseKey({"hostile"});
  const std::string text = Sample(300);
  std::string good;
  ASSERT_EQ(SealText(text.data(), text.size(), good), ttOk);
  // All CRs and LFs are removed, and "\n\t" or " \0 " is put before every 17th character; opening
  // this must still give the text back.
  std::string reflowed;  // blanks, tabs, other breaks and NULs carry no data
  for (size_t i = 0; i < good.size(); ++i) {
    if (good[i] == '\r' || good[i] == '\n') continue;
    if (i % 17 == 0) reflowed += i % 2 ? "\n\t" : std::string(" \0 ", 3);
    reflowed += good[i];
  }
  std::string changed = good;
  // A single flipped character must fail the tag check, not the format check.
  changed[100] = changed[100] == 'A' ? 'B' : 'A';
  std::string quoted = "> " + good;
  // Every line, including the first, is given a "> " prefix, the way a quoting mail reader would.
  for (size_t at = 0; (at = quoted.find('\n', at)) != std::string::npos; at += 3) quoted.insert(at + 1, "> ");

  struct Row {
    const char* name;
    std::string text;
    int32_t result;
  };
  const std::vector<Row> rows = {
      {"reflowed", reflowed, ttOk},
      {"empty", "", ttBadFormat},
      {"three characters", "QUJD", ttBadFormat},
      {"skipped characters only", std::string(200, '!') + std::string(100, ' '), ttBadFormat},
      {"36 bytes", good.substr(0, 48), ttBadFormat},
      {"36 bytes and a stray character", good.substr(0, 49), ttBadFormat},
      {"37 bytes", good.substr(0, 50), ttMacMismatch},
      {"tag and vector cut off", good.substr(0, good.size() - 50), ttMacMismatch},
      {"one character changed", changed, ttMacMismatch},
      {"quoted lines", quoted, ttMacMismatch},
      {"characters outside the alphabet", std::string(120, '@'), ttMacMismatch},
      {"pads only", std::string(120, '='), ttMacMismatch},
      {"high bytes", std::string(120, '\xC3'), ttMacMismatch},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The output starts non-empty, so the test can see that a format failure clears it.
    TSecretText plain = Secret("left over");
    EXPECT_EQ(OpenText(r.text.data(), r.text.size(), plain), r.result);
    if (r.result == ttOk) {
      EXPECT_EQ(Plain(plain), text);
    }
    if (r.result == ttBadFormat) {
      EXPECT_TRUE(plain.empty());
    }
  }
  // Under a different key the tag fails, yet the output still holds a full text-sized result
  // rather than being left empty.
  UseKey({"another key"});
  TSecretText plain;
  EXPECT_EQ(OpenText(good.data(), good.size(), plain), ttMacMismatch);
  EXPECT_EQ(plain.size(), text.size());
}

// ---- The commands ----

TEST_F(EncryptedTextTest, CommandsRoundTripEditorText) {
  ReportAfterOperation = false;
  const std::vector<std::string> texts = {
      "x",
      "first line\nsecond line\n\nfourth\n",
      "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82",
      Sample(100000),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    const std::string sealed = Encrypt(text);
    EXPECT_TRUE(TextEncrypted);
    EXPECT_TRUE(TextMemoryOk);
    ExpectSecretsWiped();
    // The editor gets plain lines of at most 52 characters.
    EXPECT_EQ(sealed.find('\r'), std::string::npos);
    size_t start = 0;
    for (size_t at; (at = sealed.find('\n', start)) != std::string::npos; start = at + 1)
      EXPECT_EQ(at - start, 52u);
    EXPECT_EQ(Decrypt(sealed), text);
    ExpectSecretsWiped();
  }
  EXPECT_TRUE(ui.Messages.empty());

  // The text travels with CR LF line breaks whatever the editor used.
  const std::string sealed = Encrypt("a\nb\r\nc");
  EXPECT_EQ(Decrypt(sealed), "a\nb\nc");
  UseKey({"secret"});
  TSecretText plain;
  ASSERT_EQ(OpenText(sealed.data(), sealed.size(), plain), ttOk);
  EXPECT_EQ(Plain(plain), "a\r\nb\r\nc");
}

TEST_F(EncryptedTextTest, EmptyTextAsksForNothing) {
  TScriptedKeyEntry entry;
  TSecretText editor;
  // The flag is set beforehand so the test can see that empty text clears it.
  TextEncrypted = true;
  EncryptEditorText(editor);
  EXPECT_FALSE(TextEncrypted);  // nothing for copy, send or save to act on
  DecryptEditorText(editor);
  EXPECT_TRUE(editor.empty());
  // Empty text neither asks for a key nor shows a message.
  EXPECT_TRUE(entry.Purposes.empty());
  EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(EncryptedTextTest, EncryptionNeedsAConfirmedKey) {
  const std::string text = "meet at noon";
  struct Row {
    const char* name;
    std::vector<TScriptedKey> entries;
    std::vector<std::string> messages;
    bool encrypted;
  };
  // In each row, the keys differing shows a message and leaves the text unchanged, while choosing
  // not to verify encrypts with the first key alone.
  const std::vector<Row> rows = {
      {"keys differ", {{{"k1"}}, {{"k2"}}}, {KeysDifferentMessage}, false},
      {"first entry cancelled", {{{"k1"}, TKeyEntryClose::Cancel}}, {}, false},
      {"second entry cancelled", {{{"k1"}}, {{"k1"}, TKeyEntryClose::Cancel}}, {}, false},
      {"don't verify", {{{"k1"}}, {{}, TKeyEntryClose::DontVerify}}, {}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ui.Messages.clear();
    TScriptedKeyEntry entry;
    for (const TScriptedKey& k : r.entries) entry.Enter(k.Keys, k.Close);
    TSecretText editor = Secret(text);
    EncryptEditorText(editor);
    EXPECT_EQ(TextEncrypted, r.encrypted);
    EXPECT_EQ(ui.MessageTexts(), r.messages);
    ExpectSecretsWiped();
    if (r.encrypted) {
      EXPECT_EQ(Decrypt(Plain(editor), "k1"), text);
    } else {
      EXPECT_EQ(Plain(editor), text);
    }
  }

  // The constant key needs no second entry and opens with an empty key.
  ui.Messages.clear();
  // A single queued OK answers the message this path shows. Purposes then holds only the encrypt
  // purpose, which proves no verification entry was asked.
  ui.Answer({mbOK});
  TScriptedKeyEntry entry;
  entry.Enter({});
  TSecretText editor = Secret(text);
  EncryptEditorText(editor);
  EXPECT_EQ(entry.Purposes, std::vector<int32_t>{KeyTagEncryptText});
  EXPECT_EQ(Decrypt(Plain(editor), ""), text);
}

TEST_F(EncryptedTextTest, RememberedKeyIsUsedWithoutAskingAndWithANewVectorEachTime) {
  const std::string text = "same text";
  TScriptedKeyEntry entry;
  entry.Enter({"kept"});
  // The confirming entry passes true, after which KeyRemembered is set and KeyRememberedMessage is
  // shown.
  entry.Enter({"kept"}, TKeyEntryClose::Ok, true);
  TSecretText first = Secret(text);
  EncryptEditorText(first);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{KeyRememberedMessage});
  ASSERT_TRUE(KeyRemembered);
  EXPECT_FALSE(AllZero(RememberedKey, sizeof RememberedKey));

  TSecretText second = Secret(text);
  EncryptEditorText(second);
  // The second encryption asked for nothing, yet its output differs from the first because the
  // counting clock gave it a new vector.
  EXPECT_EQ(entry.Purposes, (std::vector<int32_t>{KeyTagEncryptText, KeyTagVerify}));
  EXPECT_NE(Plain(first), Plain(second));
  ExpectSecretsWiped();
  for (TSecretText* t : {&first, &second}) {
    DecryptEditorText(*t);
    EXPECT_EQ(Plain(*t), text);
  }
  // Both decryptions used the remembered key without asking, so Purposes still holds two entries.
  EXPECT_EQ(entry.Purposes.size(), 2u);
}

TEST_F(EncryptedTextTest, MacErrorOffersRetryToATypedKeyAndRestoreToARememberedOne) {
  const std::string text = "the real text";
  const std::string sealed = Encrypt(text, "right");
  struct Row {
    const char* name;
    bool remembered;
    std::vector<std::string> keys;  // typed entries, in order
    int32_t answer;
    std::string question;
    int32_t buttons;
    enum { Sealed, Text, Garbage } editor;
  };
  // A typed key is offered Retry or Cancel, and a remembered one is offered Yes or Cancel. After a
  // cancel the wrong key's output stays in the editor, while Yes restores the sealed text.
  const std::vector<Row> rows = {
      {"typed, cancel", false, {"wrong"}, mbCancel, MacErrorRetryQuestion, mbRetry | mbCancel, Row::Garbage},
      {"typed, retry", false, {"wrong", "right"}, mbRetry, MacErrorRetryQuestion, mbRetry | mbCancel, Row::Text},
      {"remembered, restore", true, {}, mbYes, MacErrorRestoreQuestion, mbYes | mbCancel, Row::Sealed},
      {"remembered, cancel", true, {}, mbCancel, MacErrorRestoreQuestion, mbYes | mbCancel, Row::Garbage},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ui.Messages.clear();
    ui.Answer({r.answer});
    if (r.remembered) {
      UseKey({"wrong"});
      // The wrong key is planted as the remembered key by hand, so decryption uses it without
      // asking.
      std::memcpy(RememberedKey, WorkKey, sizeof RememberedKey);
      KeyRemembered = true;
    }
    std::vector<std::string> shown;
    SetTextShownHook([&](const TSecretText& t) { shown.push_back(Plain(t)); });
    TScriptedKeyEntry entry;
    for (const std::string& k : r.keys) entry.Enter({k});
    TSecretText editor = Secret(sealed);
    DecryptEditorText(editor);
    SetTextShownHook(nullptr);
    // The remembered key is forgotten here so the next row starts without one.
    ForgetRememberedKey();

    ASSERT_FALSE(ui.Messages.empty());
    EXPECT_EQ(ui.Messages[0].Text, r.question);
    EXPECT_EQ(ui.Messages[0].Buttons, r.buttons);
    EXPECT_EQ(ui.Messages[0].Kind, mkError);
    EXPECT_EQ(entry.Purposes, std::vector<int32_t>(r.keys.size(), KeyTagDecryptText));
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown[0], text);  // the wrong key's text is in view while the user decides
    EXPECT_EQ(shown[0].size(), text.size());
    const std::string result = Plain(editor);
    switch (r.editor) {
      case Row::Sealed: EXPECT_EQ(result, sealed); break;
      case Row::Text: EXPECT_EQ(result, text); break;
      case Row::Garbage: EXPECT_EQ(result, shown[0]); break;
    }
    ExpectSecretsWiped();
  }
}

TEST_F(EncryptedTextTest, SuccessIsReportedInEmailAndTextSubModesOnly) {
  const std::string sealed = Encrypt("report me");
  for (int subMode : {0, 1, 2, 3}) {
    for (bool report : {true, false}) {
      // The trace value is subMode*10 plus the flag; for example 21 means sub-mode 2 with
      // reporting on.
      SCOPED_TRACE(subMode * 10 + report);
      ui.Messages.clear();
      TextSubMode = subMode;
      ReportAfterOperation = report;
      EXPECT_EQ(Decrypt(sealed), "report me");
      const bool shown = report && subMode <= 1;
      EXPECT_EQ(ui.MessageTexts(), shown ? std::vector<std::string>{MacOkMessage} : std::vector<std::string>{});
    }
  }
}

// The user reads a message looking at its outcome: the decrypted text is in
// the editor before "MAC: OK", and the window shows the remembered key before
// it is announced.
TEST_F(EncryptedTextTest, OutcomeIsInViewBeforeTheMessageAboutIt) {
  ReportAfterOperation = true;
  TextSubMode = 1;
  std::vector<size_t> rememberedAt;  // messages shown when the window heard of the key
  // The hook records how many messages had been shown when the window learned of the remembered
  // key.
  SetKeyRememberedHook([&] {
    EXPECT_TRUE(KeyRemembered);
    rememberedAt.push_back(ui.Messages.size());
  });
  TScriptedKeyEntry entry;
  entry.Enter({"in view"});
  entry.Enter({"in view"}, TKeyEntryClose::Ok, true);
  TSecretText editor = Secret("shown first");
  EncryptEditorText(editor);
  ASSERT_TRUE(TextEncrypted);
  // The window heard of the key before any message appeared, and only then was
  // KeyRememberedMessage shown.
  EXPECT_EQ(rememberedAt, std::vector<size_t>{0});
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{KeyRememberedMessage});

  ForgetRememberedKey();
  ui.Messages.clear();
  rememberedAt.clear();
  std::vector<std::pair<std::string, size_t>> shown;  // text in view, messages shown by then
  SetTextShownHook([&](const TSecretText& t) { shown.emplace_back(Plain(t), ui.Messages.size()); });
  entry.Enter({"in view"}, TKeyEntryClose::Ok, true);
  DecryptEditorText(editor);
  SetTextShownHook(nullptr);
  SetKeyRememberedHook(nullptr);
  EXPECT_EQ(Plain(editor), "shown first");
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, size_t>>{{"shown first", 0}}));
  // On decryption the key is announced after one message, "MAC: OK", and the decrypted text was
  // already in view before either of them.
  EXPECT_EQ(rememberedAt, std::vector<size_t>{1});
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{MacOkMessage, DecryptKeyRememberedMessage}));
}

TEST_F(EncryptedTextTest, DecryptionRemembersOnlyAKeyThatPassedTheMac) {
  const std::string sealed = Encrypt("remember me");
  ReportAfterOperation = false;
  for (const std::string key : {"wrong", "secret"}) {
    SCOPED_TRACE(key);
    ui.Messages.clear();
    // The queued Cancel answers the retry question that the wrong key raises.
    ui.Answer({mbCancel});
    TScriptedKeyEntry entry;
    entry.Enter({key}, TKeyEntryClose::Ok, true);
    TSecretText editor = Secret(sealed);
    DecryptEditorText(editor);
    const bool right = key == "secret";
    EXPECT_EQ(KeyRemembered, right);
    EXPECT_EQ(ui.MessageTexts().back(), right ? DecryptKeyRememberedMessage : MacErrorRetryQuestion);
  }
  // The remembered key now decrypts without asking.
  TScriptedKeyEntry entry;
  TSecretText editor = Secret(sealed);
  DecryptEditorText(editor);
  EXPECT_EQ(Plain(editor), "remember me");
  // After the right key was remembered, decryption asks for nothing.
  EXPECT_TRUE(entry.Purposes.empty());
}

TEST_F(EncryptedTextTest, TextThatIsNoEncryptedTextIsReportedAndKept) {
  // Neither "hello" nor 48 'A's, which decode to only 36 bytes, is an encrypted text, so each is
  // reported with an error and left unchanged.
  for (const std::string& text : {std::string("hello"), std::string(48, 'A')}) {
    ui.Messages.clear();
    EXPECT_EQ(Decrypt(text), text);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{TextFormatMessage});
    EXPECT_EQ(ui.Messages[0].Kind, mkError);
    ExpectSecretsWiped();
  }
  // A cancelled key entry changes nothing and says nothing.
  ui.Messages.clear();
  TScriptedKeyEntry entry;
  // The entry is cancelled before any decoding takes place.
  entry.Cancel();
  TSecretText editor = Secret("anything at all, long enough to decode to more than 36 bytes");
  DecryptEditorText(editor);
  EXPECT_EQ(Plain(editor), "anything at all, long enough to decode to more than 36 bytes");
  EXPECT_TRUE(ui.Messages.empty());
}

}  // namespace
