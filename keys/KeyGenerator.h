// The key generator's logic: random key texts drawn from mouse movements,
// the strength of typed keys, break-time estimates, and the joining of
// several keys into one. The generator window feeds TKeyGenerator from its
// mouse-move events; tests feed it positions and ticks directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The characters keys are made of: digits, then lower-case and upper-case
// letters without i, l, o (which are easily confused with 1 and 0).
inline constexpr std::string_view FullKeyAlphabet =
    "0123456789abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ";

extern uint8_t KeySizeBytes;    // 2..64; 32 at start
extern uint8_t SamplesPerByte;  // counted mouse samples per key byte
extern char KeyAlphabet[57];    // the chosen classes, NUL-terminated
extern uint8_t AlphabetSize;
extern uint8_t RejectLimit;  // bytes at or above it are drawn again
extern uint8_t DigitCount, LowerCount, UpperCount;
extern uint8_t KeyTextLength;  // characters of a generated key
extern bool Generating;        // a generation or keyboard entry runs
extern int32_t SampleCount;
extern int32_t LastSampleX, LastSampleY;
extern uint32_t LastSampleTick;
extern uint8_t JoinedKeySize;        // standalone: bytes of the joined key
extern int32_t GeneratorKeyNumber;   // key number handed over by the key window

constexpr uint8_t MinKeySizeBytes = 2;
constexpr size_t GeneratorSeedLength = 32;

inline constexpr const char* GeneratorRandomFailedMessage =
    "The system's random source could not be read. A key cannot be generated";
constexpr uint8_t MaxKeySizeBytes = 64;

// Builds KeyAlphabet from the chosen classes and recomputes KeyTextLength.
void SetKeyAlphabet(bool Digits, bool Lower, bool Upper);
// Characters a key of SizeBytes random bytes needs over the current alphabet
// so that no fewer texts exist than byte strings (texts that lack a chosen
// class do not count). 0 without an alphabet.
int32_t KeyLengthFor(int32_t SizeBytes);
// KeyTextLength = KeyLengthFor(KeySizeBytes).
void GeneratedKeyLength();
// Draws CurrentKeyText (KeyTextLength characters) from LiveState's keystream,
// each character uniform over KeyAlphabet.
void MakeKeyText();
// MakeKeyText until the text holds every chosen class.
void MakeKeyTextWithAllClasses();

// Bits of randomness of a typed or loaded key (bytes taken as characters).
int32_t KeyRandomnessBits(std::string_view Text);

// Status line texts of the key windows: "Key 2  --  No data", and the key's
// randomness and length followed by How ("Entered", "Loaded").
std::string KeyStatusNoData(int32_t Number);
std::string KeyStatusBits(int32_t Number, std::string_view Key, const char* How);

// The ten lines of the break-time estimate for a key of Bits bits.
using TBreakTimeLines = std::array<std::string, 10>;
TBreakTimeLines ShowBreakTime(int32_t Bits);
// One estimate line for 2^Bits / Divisor seconds, and for a number of seconds.
std::string BreakTimeText(int32_t Bits, double Divisor);
std::string BreakTimeWords(double Seconds);
// The lines shown before any estimate.
TBreakTimeLines InitialBreakTimeLines();

// The sampling of one generation. Every mouse move stirs the running state
// and redraws the key; a move counts towards the needed samples only when it
// is far enough (more than 7 pixels) and late enough (more than 59 ms) after
// the last counted one.
class TKeyGenerator {
public:
  using TTickSource = std::function<uint32_t()>;
  explicit TKeyGenerator(TTickSource Ticks = {});

  struct TSample {
    bool Counted = false;
    bool Finished = false;  // the key is complete (in CurrentKeyText)
    uint8_t TimeStamp = 0;
    uint8_t CursorStamp = 0;  // of the last counted sample
  };

  // Starts a generation: fresh state mixed with GeneratorSeedLength bytes of
  // the system's random source, no key, counters zero. False (nothing
  // started) when the random source fails.
  bool Start();
  // Ends a generation or keyboard entry without a key.
  void Cancel();
  // One mouse move while generating.
  TSample Sample(int32_t X, int32_t Y);
  TSample Sample(int32_t X, int32_t Y, uint32_t Tick);
  int32_t SamplesNeeded() const { return int32_t(KeySizeBytes) * SamplesPerByte; }

private:
  TTickSource Ticks_;
};

// Standalone multi-key use.
enum class TJoinStep {
  Empty,      // no current key: nothing happens
  Repeat,     // the key repeats an earlier one (the window resets)
  TooLong,    // the joined key would not fit in a key text
  Done,
};
// "Next key": sets up the current key and starts the next one.
TJoinStep GeneratorNextKey();
// "Join keys": sets up the current key and replaces all keys by one joined
// key text in CurrentKeyText, the same for the same keys in any order.
struct TJoinedKey {
  int32_t Count = 0;      // keys joined
  int32_t SizeBytes = 0;  // size of the joined key
  int32_t Length = 0;     // its characters
};
TJoinStep JoinKeys(TJoinedKey& Joined);

inline constexpr const char* JoinTooLongMessage =
    "The joined key would be longer than 155 characters. Choose more character classes or join "
    "keys with fewer bits of randomness";

// Restores the unit's start-up values (tests).
void ResetKeyGeneratorUnit();
