// Right-click help texts of the decryption-location window's controls, shared
// by the program's window and the self-decrypting program's one.
#pragma once

// Right-click help texts for the decryption-location window, kept as plain constants so that both
// location windows show the same words. The window installs each text on its control. For the
// Choose folder, Cancel and Decrypt buttons it adds the button's shortcut when the help is shown,
// so these three texts name no key themselves.
inline constexpr const char* OriginalLocationsHelp =
    "Specifies that all decrypted files/folders will be saved in exactly the same locations (disks and folders) "
    "from which they were encrypted.";
inline constexpr const char* ChosenFolderHelp =
    "Specifies that all decrypted files/folders will be saved in a selected location.";
inline constexpr const char* DecryptFolderEditHelp =
    "Specifies location in which the decrypted files/folders will be stored, e.g. /home/user/Decrypted. If a "
    "non-existing folder is specified, the application will automatically attempt to create it. To select an "
    "existing folder, you can use the 'Choose folder' button.";
inline constexpr const char* ChooseFolderHelp =
    "Opens folder browsing window to choose the location for the decrypted files/folders.";
// Paired with BitBtn3 (Cancel); its Esc shortcut is appended at display time by WithShortcut.
inline constexpr const char* CancelLocationHelp = "Closes the window. Decryption will not proceed.";
inline constexpr const char* AcceptLocationHelp =
    "Accepts the choice of location for the decrypted files/folders. Decryption will proceed.";
inline constexpr const char* OpenFolderAfterHelp =
    "Selects that after decryption the folder where the decrypted files/folders were saved will be automatically "
    "open.";
