// Random file names for wiping: drawn from the keystream of the live cipher
// state, so a name depends on how the caller keyed it.
#pragma once

#include <cstddef>
#include <string>

// 58 characters: no upper-case letters (a name cannot clash with another by
// case alone on a folding file system) and nothing a file name may not hold
// on any system the archives travel to.
inline constexpr char RandomNameAlphabet[] = "!#$%&'()+,-0123456789;=@abcdefghijklmnopqrstuvwxyz[]^_`}{~";
inline constexpr size_t RandomNameAlphabetSize = sizeof RandomNameAlphabet - 1;
static_assert(RandomNameAlphabetSize == 58);

// A name of length characters, each drawn uniformly from the alphabet;
// length 0 gives the empty string.
std::string MakeRandomName(size_t length);
