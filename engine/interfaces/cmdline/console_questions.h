// The console's answers to the engine's overwrite question during extraction: a key read from the
// user (or from a script on standard input), and the guards that never let a target overwrite the
// archive or a base file that is still being read.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

typedef struct ConsoleOverwriteState {
  uint32_t always;  // overwrite without asking (-o, or answer A)
  uint32_t never;   // skip every existing file without asking (answer N)
  // Guards: targets that are the same file as one of these are refused.
  const char16_t* archive;     // the archive being read
  const char16_t* baseFolder;  // base files as <baseFolder>/<target>, or null (in-place work rewrites them)
  // Outcome.
  uint32_t refused;    // targets refused by a guard
  uint32_t cancelled;  // the user (or the end of input: kOverwriteNoAnswer) cancelled the extraction
} ConsoleOverwriteState;

// `cancelled` when standard input ended before an answer (a script, cron): already said, with how -o
// replaces without asking; the engine's "stopped" report that follows adds nothing.
enum : uint32_t { kOverwriteNoAnswer = 2 };

// 0 write the file, 1 skip it, 2 cancel the extraction. state: a ConsoleOverwriteState.
KSW_EXTERN_C int ConsoleOverwriteQuery(const char16_t* target, uint32_t reserved, void* state);
