/*
 * Tests RequestKey and RequestConfirmedKey, which take keys from a scripted key window, may ask
 * questions through scripted message boxes, and leave the result in the global WorkKey. A
 * TScriptedKeyEntry answers requests made while it exists, using the keys and window closings
 * queued by Enter. TScriptedInterface records shown messages and supplies queued button answers.
 * The checks cover the constant-key question for encryption tags, key order and repeats, private
 * mode, verification, archive open modes, and refusal when the initialization vector lacks random
 * bytes. Refused requests are expected to leave WorkKey all zero.
 */
#include "keys/KeyRequest.h"

#include "dialogs/ScriptedInterface.h"
#include "engine/QelmCipher.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "platform/SystemRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies KeyLength bytes, the same count WorkZero inspects.
Bytes Work() { return Bytes(WorkKey, WorkKey + KeyLength); }
bool WorkZero() { return std::all_of(WorkKey, WorkKey + KeyLength, [](uint8_t b) { return b == 0; }); }

class KeyRequestTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetKeyRequestUnit();
    ResetKeySetupUnit();
    ResetCipherUnit();
  }

  // The working key a decryption entry of these keys gives.
  Bytes KeyOf(const std::vector<std::string>& keys) {
    TScriptedKeyEntry entry;
    entry.Enter(keys);
    EXPECT_TRUE(RequestKey(KeyTagDecryptText).Accepted);
    return Work();
  }

  TScriptedInterface ui;
};

// Only tags 3, 4, 5, 6 and 11 are expected to ask. The other listed tags take the built-in key
// silently.
TEST_F(KeyRequestTest, EmptyKeyAsksOnlyForEncryption) {
  const Bytes builtIn = KeyOf({});
  ASSERT_NE(builtIn, Bytes(KeyLength, 0));
  const std::vector<int32_t> encryption = {3, 4, 5, 6, 11};
  for (int32_t tag : {0, 1, 2, 3, 4, 5, 6, 11, 16, 98}) {
    SCOPED_TRACE(tag);
    const bool asks = std::find(encryption.begin(), encryption.end(), tag) != encryption.end();
    for (int32_t answer : {mbOK, mbCancel}) {
      ui.Messages.clear();
      ui.Answer({answer});
      TScriptedKeyEntry entry;
      entry.Enter({});
      const TKeyRequestResult r = RequestKey(tag);
      if (asks) {
        ASSERT_EQ(ui.MessageTexts(), std::vector<std::string>{ConstantKeyQuestion});
        EXPECT_EQ(ui.Messages[0].Buttons, mbOK | mbCancel);
        EXPECT_EQ(ui.Messages[0].Kind, mkCaution);
      } else {
        EXPECT_TRUE(ui.Messages.empty());
        // No question was shown, so the queued answer was never consumed. Clearing it keeps it
        // from answering a later question.
        ui.Answers.clear();
      }
      const bool accepted = !asks || answer == mbOK;
      EXPECT_EQ(r.Accepted, accepted);
      // The tag turns into KeyTagConstantKey only when the question was asked and confirmed.
      EXPECT_EQ(r.Tag, asks && accepted ? KeyTagConstantKey : tag);
      EXPECT_EQ(Work(), accepted ? builtIn : Bytes(KeyLength, 0));
    }
  }
}

TEST_F(KeyRequestTest, KeyOrderDoesNotMatterAndRepeatsAreRefusedForEncryption) {
  EXPECT_EQ(KeyOf({"alpha", "beta"}), KeyOf({"beta", "alpha"}));
  EXPECT_NE(KeyOf({"alpha", "beta"}), KeyOf({"alpha"}));
  // An empty last key adds nothing.
  EXPECT_EQ(KeyOf({"alpha", "beta", ""}), KeyOf({"alpha", "beta"}));

  // Decryption combines a repeated key (it cancels itself).
  EXPECT_EQ(KeyOf({"alpha", "alpha"}), Bytes(KeyLength, 0));

  // With either closing, the repeated "alpha" is refused for encryption with exactly one message
  // and a zero work key.
  for (TKeyEntryClose close : {TKeyEntryClose::Ok, TKeyEntryClose::DontVerify}) {
    ui.Messages.clear();
    TScriptedKeyEntry entry;
    entry.Enter({"alpha", "beta", "alpha"}, close);
    const TKeyRequestResult r = RequestKey(KeyTagEncryptArchive);
    EXPECT_FALSE(r.Accepted);
    EXPECT_TRUE(WorkZero());
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{KeysRepeatMessage});
  }
}

TEST_F(KeyRequestTest, PrivateModeTakesTheNextKeyAndAsksInPrivateMode) {
  const Bytes builtIn = KeyOf({});
  // "." with OK only moves on to key 2; the script then closes the window.
  {
    TScriptedKeyEntry entry;
    entry.Enter({"."});
    EXPECT_FALSE(RequestKey(KeyTagEncryptText).Accepted);
  }
  {
    ui.Answer({mbOK});
    TScriptedKeyEntry entry;
    // The empty key 2 after "." falls back to the built-in key. The question then carries the
    // private-mode suffix, and the key equals the standard built-in one.
    entry.Enter({".", ""});
    const TKeyRequestResult r = RequestKey(KeyTagEncryptText);
    EXPECT_TRUE(r.Accepted);
    EXPECT_EQ(r.Tag, KeyTagConstantKey);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{std::string(ConstantKeyQuestion) + " IN PRIVATE MODE"});
    EXPECT_EQ(Work(), builtIn);
  }
  // A private key differs from the same key in standard mode.
  EXPECT_NE(KeyOf({".", "secret"}), KeyOf({"secret"}));
  // Private-mode keys stay reproducible across entries.
  EXPECT_EQ(KeyOf({".", "secret"}), KeyOf({".", "secret"}));
}

TEST_F(KeyRequestTest, ConfirmedKeyTable) {
  const Bytes key = KeyOf({"k1", "k2"});
  struct Row {
    const char* name;
    std::vector<std::string> second;
    TKeyEntryClose close;
    bool accepted;
    bool differentMessage;
  };
  const std::vector<Row> rows = {
      {"same keys in another order", {"k2", "k1"}, TKeyEntryClose::Ok, true, false},
      {"different keys", {"k1"}, TKeyEntryClose::Ok, false, true},
      {"don't verify", {"x"}, TKeyEntryClose::DontVerify, true, false},
      {"cancelled", {"k1", "k2"}, TKeyEntryClose::Cancel, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui.Messages.clear();
    TScriptedKeyEntry entry;
    entry.Enter({"k1", "k2"});
    entry.Enter(row.second, row.close, true);
    const TKeyRequestResult r = RequestConfirmedKey(KeyTagEncryptSeparate);
    EXPECT_EQ(entry.Purposes, (std::vector<int32_t>{KeyTagEncryptSeparate, KeyTagVerify}));
    EXPECT_EQ(r.Accepted, row.accepted);
    EXPECT_EQ(r.Tag, KeyTagEncryptSeparate);
    EXPECT_TRUE(r.RememberKey);
    // The work key survives only when the verify keys match (in any order) or verification is
    // skipped. Only a mismatch shows a message, and cancelling shows none.
    EXPECT_EQ(Work(), row.accepted ? key : Bytes(KeyLength, 0));
    EXPECT_EQ(ui.MessageTexts(), row.differentMessage
                                     ? std::vector<std::string>{KeysDifferentMessage}
                                     : std::vector<std::string>{});
  }

  // The constant key is not verified.
  ui.Answer({mbOK});
  // The constant key opens only the first window, so Purposes has one entry.
  TScriptedKeyEntry entry;
  entry.Enter({});
  const TKeyRequestResult r = RequestConfirmedKey(KeyTagEncryptArchive);
  EXPECT_TRUE(r.Accepted);
  EXPECT_EQ(r.Tag, KeyTagConstantKey);
  EXPECT_EQ(entry.Purposes.size(), 1u);
}

TEST_F(KeyRequestTest, OpenModesAndNoHandler) {
  for (auto [close, mode] : {std::pair{TKeyEntryClose::OpenForDecryption, OpenForDecryption},
                             std::pair{TKeyEntryClose::OpenForUpdate, OpenForUpdate}}) {
    TScriptedKeyEntry entry;
    entry.Enter({"a"}, close);
    const TKeyRequestResult r = RequestKey(KeyTagOpenArchive);
    EXPECT_TRUE(r.Accepted);
    EXPECT_EQ(r.ArchiveOpenMode, mode);
  }
  // Without windows and with an unscripted request nothing is accepted.
  KeyOf({"a"});
  EXPECT_FALSE(RequestKey(KeyTagOpenBook).Accepted);
  EXPECT_TRUE(WorkZero());
  TScriptedKeyEntry entry;
  // An entry with nothing queued counts the request as unscripted and refuses it.
  EXPECT_FALSE(RequestKey(KeyTagOpenBook).Accepted);
  EXPECT_EQ(entry.Unscripted, 1);
}

// Fails on every call, so no random bytes are ever delivered.
ssize_t FailingRandom(void*, size_t, unsigned) {
  errno = ENOSYS;
  return -1;
}

// The vector made when the key window opened would rest on the clock alone:
// every way a key for encryption can be accepted is refused with a message.
TEST_F(KeyRequestTest, EncryptionKeyIsRefusedWhenTheVectorLacksRandomBytes) {
  SetRandomRead(FailingRandom);
  struct Row {
    const char* name;
    std::vector<std::string> first;
    std::vector<std::string> second;
    TKeyEntryClose close;
  };
  const std::vector<Row> rows = {
      {"verified", {"k1"}, {"k1"}, TKeyEntryClose::Ok},
      {"don't verify", {"k1"}, {}, TKeyEntryClose::DontVerify},
      {"constant key", {}, {}, TKeyEntryClose::Ok},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui.Messages.clear();
    // The constant-key row must answer OK to the question before the vector is made.
    if (row.first.empty()) ui.Answer({mbOK});
    TScriptedKeyEntry entry;
    entry.Enter(row.first);
    entry.Enter(row.second, row.close);
    const TKeyRequestResult r = RequestConfirmedKey(KeyTagEncryptArchive);
    EXPECT_FALSE(r.Accepted);
    EXPECT_TRUE(WorkZero());
    ASSERT_FALSE(ui.MessageTexts().empty());
    // The vector message comes last, after any earlier question.
    EXPECT_EQ(ui.MessageTexts().back(), InitVectorFailedMessage);
  }
  // Decryption reads its vectors from what it decrypts.
  TScriptedKeyEntry entry;
  entry.Enter({"k1"});
  // With the same failing source, decryption is still accepted.
  EXPECT_TRUE(RequestKey(KeyTagDecryptText).Accepted);
}

}  // namespace
