// Case of characters: the Unicode simple case mappings behind "uppercase", "lowercase"
// and every comparison that ignores case (names of procedures and variables, "equalp",
// "memberp"). ASCII is answered inline; other code points look up a generated table.
#pragma once

#include "core/mem.h"

// Full lookups for any character; a character with its quoted mark maps to itself.
lchar unicode_lower(lchar c);
lchar unicode_upper(lchar c);
lchar unicode_fold(lchar c);

inline lchar ascii_lower(lchar c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

inline lchar lower_char(lchar c) { return c < 0x80 ? ascii_lower(c) : unicode_lower(c); }
inline lchar upper_char(lchar c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    return unicode_upper(c);
}
// The form two spellings share when they differ only in case (simple case folding).
inline lchar fold_char(lchar c) { return c < 0x80 ? ascii_lower(c) : unicode_fold(c); }
