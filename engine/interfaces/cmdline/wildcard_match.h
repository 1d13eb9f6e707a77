// Matching a stored file name against a command-line pattern with '*' and '?'.
#pragma once

#include "core/platform/export.h"

// 1 when name matches pattern, else 0. Case is ignored; '?' is any one character; a '*' at the end
// matches a rest of at least one character; a '*' elsewhere matches at least one character by
// comparing the text behind it with the end of the name, after which a further '*' stands for
// exactly one character. Separators are ordinary characters ("/" in stored names).
KSW_EXTERN_C int MatchWildcardName(const char16_t* name, const char16_t* pattern);
