// The address space the process may still take under its limits: what
// RLIMIT_AS (ulimit -v) leaves beside everything it has mapped, and what
// RLIMIT_DATA (ulimit -d) leaves beside its data and stacks.
#pragma once

#include <cstdint>

// The bytes of address space the process may still map, the tighter of the
// two limits (0 when it has reached one); -1 when neither limits it.
int64_t AddressSpaceRoom();

// Test seam: the room AddressSpaceRoom gives in place of the limits' (-1:
// none); below -1 (the start-up value), the limits' own.
void SetAddressSpaceRoom(int64_t room);
