/*
 * Stands in for the key entry window by playing queued entries through the real TKeyEntry steps.
 * The constructor installs Play as the key request handler, and the destructor puts back the
 * handler found at construction, so nested instances must be destroyed in reverse order. Each
 * request records its Tag and takes the front entry. It types every key but the closing one
 * through Next, then applies the scripted close and reports acceptance, remember-key, tag and open
 * mode.
 */
#include "keys/ScriptedKeyEntry.h"

#include "keys/KeySetup.h"

TScriptedKeyEntry::TScriptedKeyEntry() {
  Previous = SetKeyRequestHandler([this](int32_t Tag) { return Play(Tag); });
}

TScriptedKeyEntry::~TScriptedKeyEntry() { SetKeyRequestHandler(std::move(Previous)); }

void TScriptedKeyEntry::Enter(std::vector<std::string> keys, TKeyEntryClose close,
                              bool rememberKey) {
  Entries.push_back({std::move(keys), close, rememberKey});
}

TKeyRequestResult TScriptedKeyEntry::Play(int32_t Tag) {
  Purposes.push_back(Tag);
  TKeyEntry entry;
  entry.Begin(Tag);
  TKeyRequestResult result;
  result.Tag = Tag;
  // With nothing queued, the request is counted in Unscripted and ends unaccepted, the same as a
  // cancelled window.
  if (Entries.empty()) {
    ++Unscripted;
    entry.End(false);
    return result;
  }
  TScriptedKey script = std::move(Entries.front());
  Entries.pop_front();
  result.RememberKey = script.RememberKey;

  // Every key but the last goes through Next key; an OK-like close takes
  // the last one (or an empty edit) with OK.
  const bool okClose = script.Close == TKeyEntryClose::Ok ||
                       script.Close == TKeyEntryClose::OpenForDecryption ||
                       script.Close == TKeyEntryClose::OpenForUpdate;
  // Example: keys {a,b,c} with Ok send a and b through Next and c through Ok. With Cancel or
  // DontVerify, all three go through Next. With {} and Ok, nothing goes through Next and Ok sees
  // an empty edit.
  const size_t viaNext = okClose && !script.Keys.empty() ? script.Keys.size() - 1 : script.Keys.size();
  TKeyStep step = TKeyStep::Stay;
  for (size_t i = 0; i < viaNext && step != TKeyStep::Cancelled; ++i) {
    // A key longer than MaxKeyTextLength is not taken; the edit is emptied instead, so that step
    // sees no key.
    if (!CurrentKeyText.Assign(script.Keys[i])) CurrentKeyText.Wipe();
    step = entry.Next();
  }
  if (step != TKeyStep::Cancelled) {
    // Emptied before the close, so DontVerify and Cancel never see the last typed key; the OK-like
    // closes assign it again.
    CurrentKeyText.Wipe();
    switch (script.Close) {
      case TKeyEntryClose::OpenForDecryption:
      case TKeyEntryClose::OpenForUpdate:
        entry.ArchiveOpenMode =
            script.Close == TKeyEntryClose::OpenForUpdate ? OpenForUpdate : OpenForDecryption;
        [[fallthrough]];
      case TKeyEntryClose::Ok:
        if (!script.Keys.empty() && !CurrentKeyText.Assign(script.Keys.back()))
          CurrentKeyText.Wipe();
        step = entry.Ok();
        break;
      case TKeyEntryClose::DontVerify:
        step = entry.DontVerify();
        break;
      case TKeyEntryClose::Cancel:
        step = TKeyStep::Cancelled;
        break;
    }
  }
  // A window left open at the end of the script is closed by the user.
  result.Accepted = step == TKeyStep::Accepted;
  // Tag and open mode are read back from the entry rather than taken from the request.
  result.Tag = entry.Tag;
  result.ArchiveOpenMode = entry.ArchiveOpenMode;
  entry.End(result.Accepted);
  return result;
}
