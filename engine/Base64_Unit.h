// Base64 for encrypted text that travels through mail, chat and text files:
// lines of 52 characters ending in CR LF, and a forgiving decoder that skips
// line breaks and blanks and never reports an error (the MAC does that).
#pragma once

#include <cstddef>
#include <cstdint>

// The 64 digits followed by the pad character "=".
inline constexpr char Base64Alphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

constexpr size_t Base64LineLength = 52;

// Room the callers reserve: encoding n bytes, decoding m characters.
size_t Base64EncodeCapacity(size_t SourceLength);
size_t Base64DecodeCapacity(size_t TextLength);

// Writes the characters for Source[0..Length) into Out; returns their count.
size_t Base64Encode(const uint8_t* Source, char* Out, size_t Length);
// Writes the bytes for Text[0..Length) into Out; returns their count.
size_t Base64Decode(const char* Text, uint8_t* Out, size_t Length);
