/*
 * Maps one key stroke, plus a snapshot of which controls are visible, to a command and whether the
 * stroke is swallowed. Fixed keys are tested first. Strokes with exactly Ctrl then go through the
 * CtrlKeys table, and last come the keys that depend on the sub-mode buttons or an open book.
 */
#include "mainwindow/TextModeKeys.h"

#include <Qt>

namespace {

// Every command returned through here is swallowed, so the key types no character.
TTextKeyAction Run(TTextKeyCommand command) { return {command, true}; }

struct TCtrlKey {
  int Key;
  TTextKeyCommand Command;
};

// Ctrl alone with a letter or digit.
constexpr TCtrlKey CtrlKeys[] = {
    {Qt::Key_0, tkCopyCursor}, {Qt::Key_1, tkCopyRow1},     {Qt::Key_2, tkCopyRow2},  {Qt::Key_3, tkCopyRow3},
    {Qt::Key_A, tkSelectAll},  {Qt::Key_E, tkSend},         {Qt::Key_F, tkSearch},    {Qt::Key_G, tkBookDocument},
    {Qt::Key_K, tkCreateKey},  {Qt::Key_O, tkOpenFile},     {Qt::Key_Q, tkCopy},      {Qt::Key_R, tkBook},
    {Qt::Key_S, tkSaveFile},   {Qt::Key_W, tkPaste},        {Qt::Key_Delete, tkRemoveKey},
};

}  // namespace

TTextKeyAction TextModeKeyAction(const TKeyStroke& k, const TTextKeyContext& c) {
  // Not swallowed, so the character is still typed after the command runs.
  if (KeyIs(k, Qt::Key_Return, ssNone) || KeyIs(k, Qt::Key_Space, ssNone)) return {tkClearUndo, false};
  if (KeyIs(k, Qt::Key_Tab, ssCtrl)) return Run(tkFileMode);
  if (KeyIs(k, Qt::Key_Return, ssCtrl)) return Run(c.EncryptShown ? tkEncrypt : tkNone);
  if (KeyIs(k, Qt::Key_Escape, ssAny)) return Run(tkExit);
  if (KeyIs(k, Qt::Key_Space, ssShift)) return Run(tkBook);
  if (KeyIs(k, Qt::Key_Space, ssCtrl))
    return Run(c.DecryptShown ? tkDecrypt : c.CopyCursorShown ? tkCopyCursor : tkNone);
  if (KeyIs(k, Qt::Key_F3, ssAny)) return Run(tkSearch);
  if (KeyIs(k, Qt::Key_F1, ssAny)) return Run(tkSetup);
  // From here on, only strokes with exactly Ctrl go on; any other stroke returns tkNone,
  // unswallowed.
  if (k.Shift != ssCtrl) return {};
  for (const TCtrlKey& entry : CtrlKeys)
    if (k.Key == entry.Key) return Run(entry.Command);
  // Sub-mode keys work only while the sub-mode buttons are shown; the book
  // keys only while a book is open.
  switch (k.Key) {
    // A hidden button still swallows the stroke with tkNone, so for example Ctrl+B types nothing.
    case Qt::Key_B: return Run(c.SubModesShown ? tkChat : tkNone);
    case Qt::Key_L: return Run(c.SubModesShown ? tkFile : tkNone);
    case Qt::Key_M: return Run(c.SubModesShown ? tkText : tkNone);
    case Qt::Key_N: return Run(c.SubModesShown ? tkEmail : tkNone);
    case Qt::Key_D: return Run(c.BookOpen ? tkCloseDocument : tkNone);
    case Qt::Key_Y: return Run(c.BookOpen ? tkCloseBook : tkNone);
    default: return {};
  }
}
