/*
 * Draws random key texts from the cipher state LiveState and rates typed keys. A generation runs
 * Start, which resets LiveState to the start table and mixes in system random bytes, then Sample
 * for each mouse move. Every sample stirs LiveState and redraws CurrentKeyText; once SamplesNeeded
 * moves are counted, the state and counters are reset and the last key stays. Next key and Join
 * keys feed keys into KeySetup's slots and WorkKey, and draw one joined key from WorkKey.
 */
#include "keys/KeyGenerator.h"

#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"
#include "platform/Clock.h"
#include "platform/SystemRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

uint8_t KeySizeBytes = 32;
uint8_t SamplesPerByte = 4;
char KeyAlphabet[57];
uint8_t AlphabetSize = 0;
uint8_t RejectLimit = 0;
uint8_t DigitCount = 0, LowerCount = 0, UpperCount = 0;
uint8_t KeyTextLength = 0;
bool Generating = false;
int32_t SampleCount = 0;
int32_t LastSampleX = 0, LastSampleY = 0;
uint32_t LastSampleTick = 0;
uint8_t JoinedKeySize = 1;
int32_t GeneratorKeyNumber = 1;

namespace {

// Offsets into FullKeyAlphabet: 10 digits, then 23 lower-case and 23 upper-case letters (26 each
// without i, l, o).
constexpr std::string_view Digits = FullKeyAlphabet.substr(0, 10);
constexpr std::string_view Lower = FullKeyAlphabet.substr(10, 23);
constexpr std::string_view Upper = FullKeyAlphabet.substr(33, 23);

void RestartState() {
  std::memcpy(LiveState.Perm, NormalStartTable.data(), sizeof LiveState.Perm);
  LiveState.S = 0;
}

void ClearCounters() {
  SampleCount = 0;
  LastSampleX = 0;
  LastSampleY = 0;
  LastSampleTick = 0;
}

bool HasAllClasses(std::string_view Text) {
  auto has = [&](char lo, char hi) {
    return std::any_of(Text.begin(), Text.end(), [&](char c) { return c >= lo && c <= hi; });
  };
  return (DigitCount == 0 || has('0', '9')) && (LowerCount == 0 || has('a', 'z')) &&
         (UpperCount == 0 || has('A', 'Z'));
}

}  // namespace

void SetKeyAlphabet(bool WithDigits, bool WithLower, bool WithUpper) {
  std::memset(KeyAlphabet, 0, sizeof KeyAlphabet);
  std::string alphabet;
  if (WithDigits) alphabet += Digits;
  if (WithLower) alphabet += Lower;
  if (WithUpper) alphabet += Upper;
  std::memcpy(KeyAlphabet, alphabet.data(), alphabet.size());
  DigitCount = WithDigits ? 10 : 0;
  LowerCount = WithLower ? 23 : 0;
  UpperCount = WithUpper ? 23 : 0;
  AlphabetSize = uint8_t(alphabet.size());
  // This is the largest multiple of AlphabetSize not above 256. With all 56 characters it is 56 *
  // 4 = 224, so bytes 224..255 are drawn again and byte % 56 is uniform. None of the possible
  // sizes (10, 23, 33, 46, 56) divides 256, so the product fits in uint8_t.
  if (AlphabetSize > 0) RejectLimit = uint8_t(AlphabetSize * (256 / AlphabetSize));
  GeneratedKeyLength();
}

int32_t KeyLengthFor(int32_t SizeBytes) {
  if (AlphabetSize == 0) return 0;
  // With one class chosen (at most 23 characters) no text can lack a class, so nothing is
  // subtracted.
  const bool mixed = AlphabetSize >= 33;
  const long double d = mixed ? DigitCount : 0, l = mixed ? LowerCount : 0, u = mixed ? UpperCount : 0;
  const long double need = std::pow(256.0L, SizeBytes);
  int32_t L = SizeBytes;
  // Finds the smallest L, from SizeBytes up, whose text count reaches 256^SizeBytes. With all
  // classes and 32 bytes, 56^44 is about 2^255.5 and falls short of 2^256, while 56^45 (about
  // 2^261.3) suffices, so L is 45.
  while (need > std::pow((long double)AlphabetSize, L) - std::pow(d, L) - std::pow(l, L) - std::pow(u, L))
    ++L;
  return L;
}

void GeneratedKeyLength() { KeyTextLength = uint8_t(std::min(KeyLengthFor(KeySizeBytes), 255)); }

void MakeKeyText() {
  const size_t length = std::min<size_t>(KeyTextLength, MaxKeyTextLength);
  char text[MaxKeyTextLength];
  TWipeOnExit guard(text);
  TWipeOnExit drawn(KeyWorkBuffer);  // the raw keystream bytes behind the key
  GenerateKeystream(KeyWorkBuffer, uint32_t(length));
  CurrentKeyText.Wipe();
  for (size_t p = 0; p < length; ++p) {
    while (KeyWorkBuffer[p] >= RejectLimit) GenerateKeystream(KeyWorkBuffer + p, 1);
    text[p] = KeyAlphabet[KeyWorkBuffer[p] % AlphabetSize];
  }
  (void)CurrentKeyText.Assign({text, length});
}

void MakeKeyTextWithAllClasses() {
  if (AlphabetSize == 0 || KeyTextLength == 0) return;
  do MakeKeyText();
  while (!HasAllClasses(CurrentKeyText.View()));
}

int32_t KeyRandomnessBits(std::string_view Text) {
  if (Text.empty()) return 0;
  long double d = 0, l = 0, u = 0, o = 0;
  int32_t spaces = 0;
  for (char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= '0' && c <= '9') d = 10;
    else if (c >= 'a' && c <= 'z') l = 23;
    else if (c >= 'A' && c <= 'Z') u = 23;
    else if (c == ' ') ++spaces;
    else o = 30;
  }
  // n is the sum of the sizes of the classes the text uses (other characters count as 30). Spaces
  // are skipped and are not counted in m.
  long double n = d + l + u + o;
  if (n == 0) n = 1;
  // With one class, the term for texts lacking it would cancel every text, so no class is
  // subtracted.
  if ((d != 0) + (l != 0) + (u != 0) + (o != 0) < 2) d = l = u = o = 0;
  const int32_t m = int32_t(Text.size()) - spaces;
  int32_t b = std::min(8 * m, 1000);
  const long double texts = std::pow(n, m) - std::pow(d, m) - std::pow(l, m) - std::pow(u, m) - std::pow(o, m);
  while (b > 0 && std::pow(2.0L, b) > texts) --b;
  return b;
}

// ShowBreakTime's divisors are twice the rates its lines name (10^9 processors at 10^12 Hz gives
// 2e21; 10 at 10^10 gives 2e11), so the seconds are 2^(Bits-1) divided by that rate.
std::string BreakTimeText(int32_t Bits, double Divisor) { return BreakTimeWords(std::pow(2.0, Bits) / Divisor); }

std::string BreakTimeWords(double e) {
  constexpr double Year = 3.1536e7;
  auto n = [](double x) { return std::to_string((long long)std::nearbyint(x)); };
  if (e < 1) return "under 1 second";
  if (e < 60) return "about " + n(e) + " seconds";
  if (e < 3600) return "about " + n(e / 60) + " minutes";
  if (e < 86400) return "about " + n(e / 3600) + " hours";
  if (e < Year) return "about " + n(e / 86400) + " days";
  // Below 1.5 years (4.7304e7 s) the count rounds to 1 and takes the singular. From 1000 years
  // (3.1536e10 s) on, only the power of ten is given: 128 bits over 2e21 is about 1.7e17 s, or
  // 5.4e9 years, with log10 9.7, giving "about 10^10 years".
  if (e < 4.7304e7) return "about " + n(e / Year) + " year";
  if (e < 3.1536e10) return "about " + n(e / Year) + " years";
  return "about 10^" + n(std::log10(e / Year)) + " years";
}

TBreakTimeLines InitialBreakTimeLines() {
  return {"Time to break a key", "of size 128 bits", "by a computer", "1 bln processors", "1000 GHz is",
          "about 10^10 years", "", "by a computer", "10 processors 10 GHz:", "under 1 second"};
}

TBreakTimeLines ShowBreakTime(int32_t Bits) {
  TBreakTimeLines lines = InitialBreakTimeLines();
  lines[1] = "of size " + std::to_string(Bits) + " bits";
  lines[5] = BreakTimeText(Bits, 2e21);
  lines[9] = BreakTimeText(Bits, 2e11);
  return lines;
}

TKeyGenerator::TKeyGenerator(TTickSource Ticks) : Ticks_(std::move(Ticks)) {
  if (!Ticks_) Ticks_ = [] { return GetTickCount(); };
}

bool TKeyGenerator::Start() {
  Generating = true;
  GeneratedKeyLength();
  CurrentKeyText.Wipe();
  ClearCounters();
  RestartState();
  // The start table is public and a mouse path can be repeated: bytes of the
  // system's random source make every generation differ. The samples still
  // carry the strength the counts promise; these only add to it.
  uint8_t seed[GeneratorSeedLength];
  TWipeOnExit guard(seed);
  // On failure the state goes back to the start table and Generating is cleared, so nothing is
  // left running.
  if (!ReadSystemRandom(seed, sizeof seed)) {
    Generating = false;
    RestartState();
    return false;
  }
  KeySchedulePass(seed, sizeof seed, 1);
  return true;
}

void TKeyGenerator::Cancel() {
  Generating = false;
  ClearCounters();
  RestartState();
  CurrentKeyText.Wipe();
}

TKeyGenerator::TSample TKeyGenerator::Sample(int32_t X, int32_t Y) { return Sample(X, Y, Ticks_()); }

TKeyGenerator::TSample TKeyGenerator::Sample(int32_t X, int32_t Y, uint32_t Tick) {
  TSample s;
  // Every move, counted or not, stirs eight bytes (the last counted position, the tick, the new
  // position) into LiveState and redraws the key.
  TWipeOnExit sample(KeyWorkBuffer);
  s.TimeStamp = uint8_t(Tick);
  KeyWorkBuffer[0] = uint8_t(LastSampleX);
  KeyWorkBuffer[1] = uint8_t(LastSampleY);
  KeyWorkBuffer[2] = uint8_t(Tick);
  KeyWorkBuffer[3] = uint8_t(Tick >> 8);
  KeyWorkBuffer[4] = uint8_t(Tick >> 16);
  KeyWorkBuffer[5] = uint8_t(Tick >> 24);
  KeyWorkBuffer[6] = uint8_t(Y);
  KeyWorkBuffer[7] = uint8_t(X);
  KeySchedulePass(KeyWorkBuffer, 8, 1);
  MakeKeyTextWithAllClasses();

  const int64_t moved = std::llabs(int64_t(X) - LastSampleX) + std::llabs(int64_t(Y) - LastSampleY);
  // The unsigned difference is taken as int32, so a tick wrap still gives the small gap: last
  // 0xFFFFFFF0 and now 0x30 give 64.
  const int32_t waited = int32_t(Tick - LastSampleTick);
  if (moved > 7 && std::abs(int64_t(waited)) > 59) {
    LastSampleX = X;
    LastSampleY = Y;
    LastSampleTick = Tick;
    ++SampleCount;
    s.Counted = true;
    s.CursorStamp = uint8_t(int64_t(X) * Y);
  }
  // With the start values of 32 bytes and 4 samples per byte this takes 128 counted moves. The
  // last drawn key stays in CurrentKeyText while the state and counters are reset.
  if (SampleCount >= SamplesNeeded()) {
    s.Finished = true;
    Generating = false;
    ClearCounters();
    RestartState();
  }
  return s;
}

namespace {

// The common first step of Next key and Join keys.
TJoinStep AddCurrentKey(uint8_t NewJoinedSize) {
  JoinedKeySize = NewJoinedSize;
  AccumulateKey();
  return KeysRepeat() ? TJoinStep::Repeat : TJoinStep::Done;
}

uint8_t JoinedSizeWith(std::string_view Key) {
  // One byte per 8 bits plus one, never below the largest size so far: 130 bits give 17 bytes.
  return uint8_t(std::max<int32_t>(JoinedKeySize, KeyRandomnessBits(Key) / 8 + 1));
}

}  // namespace

TJoinStep GeneratorNextKey() {
  if (CurrentKeyText.Empty()) return TJoinStep::Empty;
  if (AddCurrentKey(JoinedSizeWith(CurrentKeyText.View())) == TJoinStep::Repeat) return TJoinStep::Repeat;
  ++KeyNumber;
  CurrentKeyText.Wipe();
  return TJoinStep::Done;
}

TJoinStep JoinKeys(TJoinedKey& Joined) {
  Joined = {};
  if (CurrentKeyText.Empty()) return TJoinStep::Empty;
  const uint8_t size = JoinedSizeWith(CurrentKeyText.View());
  // Refused before anything changes, so the keys can still be joined after
  // choosing more character classes.
  if (std::max(KeyLengthFor(size), 3) > int32_t(MaxKeyTextLength)) return TJoinStep::TooLong;
  if (AddCurrentKey(size) == TJoinStep::Repeat) return TJoinStep::Repeat;

  const uint8_t keptSize = KeySizeBytes;
  KeySizeBytes = JoinedKeySize;
  GeneratedKeyLength();
  KeyTextLength = std::max<uint8_t>(KeyTextLength, 3);
  // Rekeys LiveState from WorkKey, into which every added key's keystream has been XORed.
  KeySchedulePass(WorkKey, KeyLength, KeyScheduleReset);
  MakeKeyTextWithAllClasses();

  Joined = {KeyNumber, KeySizeBytes, KeyTextLength};
  ClearKeyList();
  WipeBytes(WorkKey, sizeof WorkKey);
  KeyNumber = 1;
  KeySizeBytes = keptSize;
  GeneratedKeyLength();
  return TJoinStep::Done;
}

void ResetKeyGeneratorUnit() {
  KeySizeBytes = 32;
  SamplesPerByte = 4;
  SetKeyAlphabet(true, true, true);
  Generating = false;
  ClearCounters();
  JoinedKeySize = 1;
  GeneratorKeyNumber = 1;
}

std::string KeyStatusNoData(int32_t Number) { return "Key " + std::to_string(Number) + "  --  No data"; }

std::string KeyStatusBits(int32_t Number, std::string_view Key, const char* How) {
  return "Key " + std::to_string(Number) + "  [" + std::to_string(KeyRandomnessBits(Key)) +
         " bits of randomness  /  " + std::to_string(Key.size()) + " characters]  --  " + How;
}
