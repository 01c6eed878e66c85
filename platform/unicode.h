#pragma once
// Unicode text compared without case, for every script: case folding and
// the letter and digit classes. Pure functions; safe on any thread.

#include <string>
#include <string_view>

namespace platform {

// `utf8` as UTF-16 in its caseless form (Unicode's NFKC_Casefold): full case
// folding ("Straße" and "STRASSE" give "strasse"; "Σ", "σ" and "ς" give "σ"),
// composed, with compatibility forms replaced ("ＦＵＬＬ" gives "full") and
// invisible format characters removed, so two texts that read the same
// compare equal however they were typed. A malformed UTF-8 byte becomes
// U+FFFD.
std::u16string CaselessUtf16(std::string_view utf8);

// Whether `c` is a letter of any script (general category L) or a decimal
// digit of any script (Nd). Marks, punctuation, spaces and symbols are not.
bool IsLetterOrDigit(char32_t c);

}  // namespace platform
