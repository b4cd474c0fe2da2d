// Zero-filling of secrets: key texts, working keys, key slots and cipher
// states are wiped on every path that ends them, also when a vector grows.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <string.h>

inline void WipeBytes(void* Data, size_t Length) {
  if (Length != 0) explicit_bzero(Data, Length);
}

// Wipes a buffer when the scope ends, whichever way it ends.
class TWipeOnExit {
public:
  TWipeOnExit(void* Data, size_t Length) : Data_(Data), Length_(Length) {}
  template <class T, size_t N>
  explicit TWipeOnExit(T (&Array)[N]) : Data_(Array), Length_(sizeof Array) {}
  ~TWipeOnExit() { WipeBytes(Data_, Length_); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

private:
  void* Data_;
  size_t Length_;
};

// Allocator for containers of secrets: storage is zero-filled before it is
// given back, so a vector that grows leaves no copy behind. Elements a
// container drops without freeing (shrinking) must be wiped by the caller.
template <class T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) {
    WipeBytes(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const TWipingAllocator<U>&) const { return true; }
};

// Text that is a secret (decrypted documents, their titles): heap blocks are
// zero-filled when they are given back, and the string's own bytes (the short
// text kept inside the object included) when it ends or is wiped.
using TSecretChars = std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>>;
class TSecretString : public TSecretChars {
public:
  TSecretString() = default;
  TSecretString(std::string_view Text) : TSecretChars(Text.data(), Text.size()) {}
  TSecretString(const char* Text) : TSecretChars(Text) {}
  TSecretString(const TSecretString&) = default;
  TSecretString(TSecretString&&) = default;
  TSecretString& operator=(const TSecretString&) = default;
  TSecretString& operator=(TSecretString&&) = default;
  TSecretString& operator=(std::string_view Text) {
    assign(Text.data(), Text.size());
    return *this;
  }
  TSecretString& operator=(const char* Text) { return *this = std::string_view(Text); }
  ~TSecretString() { WipeBytes(data(), capacity()); }
  // Zero-fills the text and empties it.
  void Wipe() {
    WipeBytes(data(), capacity());
    clear();
  }
  std::string_view View() const { return {data(), size()}; }
};

// Zero-fills a plain string that held a secret (a message naming a title).
inline void WipeString(std::string& Text) {
  WipeBytes(Text.data(), Text.capacity());
  Text.clear();
}
