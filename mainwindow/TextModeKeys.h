// The key table of the main window's text mode: which command a key stroke
// runs, decided without widgets so the table can be checked. One handler
// serves the editor and every text-mode button and option.
#pragma once

#include "dialogs/KeyMatcher.h"

enum TTextKeyCommand {
  tkNone,
  tkFileMode,       // " File Mode"
  tkEncrypt,        // " Encrypt"
  tkClearUndo,      // Enter or Space: the undo history goes, the key goes on into the text
  tkExit,           // Exit / Clear / Close
  tkBook,           // " Book" (or " Open book" while no book is open)
  tkDecrypt,        // " Decrypt"
  tkRemoveKey,      // " Remove key"
  tkCopyCursor,     // " Copy cursor"
  tkCopyRow1,       // " Copy row 1"
  tkCopyRow2,
  tkCopyRow3,
  tkSelectAll,      // select all text
  tkChat,           // "Chat"
  tkCloseDocument,  // close the book's document
  tkSend,           // "Send"
  tkSearch,         // run the search, or focus the search box when it is empty
  tkBookDocument,   // encrypt the document into the book, or open a book
  tkCreateKey,      // " Create key"
  tkFile,           // "File"
  tkText,           // "Text"
  tkEmail,          // "Email"
  tkOpenFile,       // " Open file"
  tkCopy,           // " Copy"
  tkSaveFile,       // " Save to file"
  tkPaste,          // " Paste"
  tkCloseBook,      // close the book, back to plain text mode
  tkSetup,          // " Setup"
};

// What the handler knows about the window when a key arrives.
struct TTextKeyContext {
  bool EncryptShown = true;     // " Encrypt" is visible
  bool DecryptShown = true;     // " Decrypt" is visible
  bool CopyCursorShown = true;  // " Copy cursor" is visible
  bool SubModesShown = true;    // the sub-mode buttons are visible (not while a book document is edited)
  bool BookOpen = false;
};

struct TTextKeyAction {
  TTextKeyCommand Command = tkNone;
  bool Swallow = false;  // the stroke goes no further, so no character is typed
};

TTextKeyAction TextModeKeyAction(const TKeyStroke& key, const TTextKeyContext& context);
