// What a program that holds keys and plain text does first: no core file can
// take them to disk, and no other process of the same user may read its
// memory (ptrace, /proc/PID/mem).
#pragma once

// Makes the process undumpable and its soft core size limit zero; the hard
// limit stays, so that programs started later may raise theirs again. Returns
// false when either could not be set; the program runs all the same.
bool MakeProcessUndumpable();
