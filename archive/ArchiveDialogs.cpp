/*
 * Creates the save, decrypt-location and archive-info windows once each and points the three
 * request handlers at them; DestroyArchiveDialogs removes the handlers and then deletes the
 * windows.
 */
#include "archive/ArchiveDialogs.h"

#include "archive/Info_a.h"
#include "archive/Load.h"
#include "archive/Save.h"

void CreateArchiveDialogs() {
  if (!Form9) {
    // The flags are applied only on first creation, before the window is built.
    ApplySaveArchiveFlags();
    Form9 = new TForm9;
  }
  if (!Form10) {
    ApplyDecryptLocationFlags();
    Form10 = new TForm10;
  }
  if (!Form12) Form12 = new TForm12;
  SetSaveArchiveHandler([](TSaveArchiveRequest& request) { return Form9->Execute(request); });
  SetDecryptLocationHandler([](TDecryptLocationRequest& request) { return Form10->Execute(request); });
  SetArchiveInfoHandler([](const TArchiveInfo& info) { Form12->Execute(info); });
}

void DestroyArchiveDialogs() {
  // The handlers are cleared before the deletes, so no request can reach a deleted window.
  SetSaveArchiveHandler(nullptr);
  SetDecryptLocationHandler(nullptr);
  SetArchiveInfoHandler(nullptr);
  delete Form9;
  delete Form10;
  delete Form12;
  Form9 = nullptr;
  Form10 = nullptr;
  Form12 = nullptr;
}
