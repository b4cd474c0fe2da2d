/*
 * Fills a buffer from getrandom, or from a read call set for tests, until every byte is in.
 */
#include "platform/SystemRandom.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace {

TRandomRead RandomRead = nullptr;

}  // namespace

bool ReadSystemRandom(void* buffer, size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = RandomRead ? RandomRead(bytes + got, count - got, 0) : ::getrandom(bytes + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A read of zero bytes would loop forever, so it fails like an error, and the whole buffer is
    // wiped, including bytes already read.
    if (n <= 0) {
      explicit_bzero(buffer, count);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

void SetRandomRead(TRandomRead read) { RandomRead = read; }
