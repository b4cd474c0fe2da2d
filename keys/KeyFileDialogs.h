// The key-file save and open steps of the key windows: the dialogs with their
// proposed name and ".txt" rule around the key-file writer and reader. Three
// roles: the key generator's own, the key entry window's (the generator's
// controls are left alone) and the command line's (no dialog, the name is
// given as it is).
#pragma once

#include "dialogs/FileDialog.h"

#include <cstdint>
#include <string>

enum class TKeyFileRole { Generator, KeyWindow, CommandLine };

// The generator's save dialog and the key entry window's open dialog; they
// keep their file name and filter between runs.
extern TFileDialog KeySaveDialog;
extern TFileDialog KeyOpenDialog;

inline constexpr const char* KeyFileFilter = "Text files (*.txt)|*.TXT|All files (*.*)|*.*";

// The name the save dialog proposes: beside an earlier name, the first of
// "zlkck1" .. "zlkck99" that is free with extension Ext, else "zlkck".
std::string ProposedKeyFileName(const std::string& EarlierName, const std::string& Ext);

// "Save key" for CurrentKeyText: asks for a name and writes the file.
// Returns KeyFileNotSaved or the writer's result; SavedName gets the chosen
// name (for the generator's "Key file" field).
int32_t SaveKeyWithDialog(TKeyFileRole Role, std::string* SavedName = nullptr);

// "Load key" into CurrentKeyText; Name is used in the command-line role only.
// Returns (and leaves in KeyFileLoadResult) KeyFileNotChosen, KeyFileLoadError
// or KeyFileLoaded.
int32_t LoadKeyWithDialog(TKeyFileRole Role, const std::string& Name = {});

// Restores the unit's start-up values (tests).
void ResetKeyFileDialogsUnit();
