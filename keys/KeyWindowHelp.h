// Right-click help texts of the key entry window's controls, shared by the
// program's key entry window and the self-decrypting program's key input.
#pragma once

// Right-click help for the key edit window. The generator window installs its own, longer text on
// its edit, which also names the 'Key generation' tab.
inline constexpr const char* KeyEditHelp =
    "Key edit window - specifies the generated key. The key is visible only if option 'Show key' is checked.";
inline constexpr const char* LoadKeyHelp = "Loads key from file.";
inline constexpr const char* ClearKeyHelp = "Clears key edit window.";
inline constexpr const char* ShowKeyHelp =
    "Unchecked by default. Specifies whether the key is visible in the key edit window. Unchecking the 'Show key' "
    "option allows to achieve better secrecy - the key will never appear on the screen.";
inline constexpr const char* CloseKeyWindowHelp = "Closes the key input window.";
inline constexpr const char* AcceptKeyHelp = "Accepts the input key.";
// Help for Next key. Its last sentence refers to the generator's Join keys: a joined key is
// entered here as one single key, not as the keys it was made from.
inline constexpr const char* NextKeyHelp =
    "Allows to input the next key. Sequence of inputting the keys is irrelevant. If multiple keys were used and even "
    "one key is missing, decrypting the ciphertext is not possible. In such situation breaking the ciphertext using "
    "all the remaining keys is as complex as breaking the missing key. If data was encrypted after using the 'Join "
    "keys' function in the Key Generation Module, here only the resulting accumulated key should be input.";
inline constexpr const char* OpenForDecryptionHelp =
    "Opens archive in decryption mode. This mode allows to decrypt selected files/folders stored in the encrypted "
    "archive.";
// Also used outside the key entry window: the generator window's status line reuses this text as
// its StatusLineHelp.
inline constexpr const char* KeyBitsHelp =
    "Number of bits of randomness of a key entered from keyboard is the maximum length of a random key breaking "
    "which is less complex than breaking the entered key.";
