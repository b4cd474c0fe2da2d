// The key table of the main window's list modes: which command a key stroke
// runs in each mode, decided without widgets so the table can be checked.
#pragma once

#include "dialogs/KeyMatcher.h"

#include <cstdint>

enum TMainKeyCommand {
  kcNone,
  kcTextMode,          // " Text Mode"
  kcEncryptArchive,    // " Encrypt to archive"
  kcWipe,              // " Wipe"
  kcDoubleClick,       // the double-click action
  kcExit,              // Exit / Clear / Close
  kcUnselect,          // "Unselect" (files)
  kcSelect,            // "Select" (files)
  kcUnselectAll,       // " Unselect All" (files)
  kcSelectAll,         // " Select All" (files)
  kcBook,              // " Book"
  kcOpenArchive,       // " Open archive"
  kcSelectFiles,       // " Select files "
  kcBack,              // back one level
  kcRemoveKey,         // " Remove key"
  kcSelectAllItems,    // select every item of the list view
  kcDecryptSeparately, // " Decrypt separately"
  kcEncryptSeparately, // " Encrypt separately"
  kcSearch,            // run the search, or focus the search box when it is empty
  kcChecksum,          // " Checksum"
  kcCreateKey,         // " Create key"
  kcSetup,             // " Setup"
  kcDecrypt,           // " Decrypt" (archive)
  kcSelectDecrypt,     // "Select" (decryption)
  kcUnselectDecrypt,   // " Unselect" (decryption)
  kcSelectAllDecrypt,  // " Select All" (decryption)
  kcUnselectAllDecrypt,// " Unselect All" (decryption)
  kcArchiveInfo,       // " Archive info" / " Info"
  kcUpdate,            // " Update"
  kcRemove,            // "Remove"
  kcOverwrite,         // "Overwrite"
  kcKeyOverwrite,      // overwrite from the keyboard
  kcClear,             // "Clear"
  kcClearAll,          // " Clear All"
};

// What the handler knows about the list when a key arrives.
struct TMainKeyContext {
  bool UnselectEnabled = false;  // files mode: the list holds qualified or ignored items
  int FirstState = -1;           // state image of the first selected item (not the up entry)
  bool HaveSelection = false;    // an item other than the up entry is selected
  int SameState = -999;          // update mode: JednakoweZaznaczone
  bool ArchiveHasLocations = false;
};

struct TMainKeyAction {
  TMainKeyCommand Command = kcNone;
  bool Swallow = false;   // the stroke goes no further
  bool Suppress = false;  // the focused edit drops the character
};

TMainKeyAction MainListKeyAction(uint8_t mode, const TKeyStroke& key, const TMainKeyContext& context);
