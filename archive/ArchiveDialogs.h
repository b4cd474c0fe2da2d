// Creates the three archive dialogs and makes them the handlers of the
// writer's and the decryption's requests.
#pragma once

// Creates TForm9, TForm10 and TForm12 (each once), applies the option flags
// of the settings to them, and installs them as the handlers of
// RunSaveArchiveDialog, RunDecryptLocationDialog and ShowArchiveInfo.
void CreateArchiveDialogs();
// Uninstalls the handlers and deletes the windows.
void DestroyArchiveDialogs();
