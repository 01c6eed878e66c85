// Caseless text and character classes over ICU's normaliser and character
// properties.

#include "platform/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// NFKC_Casefold leaves ASCII as it is but for the capitals, so an ASCII
// text (most soundset names) needs no trip through ICU.
bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string toStd(const icu::UnicodeString& s) {
    if (s.isEmpty() || s.isBogus()) return {};
    return {s.getBuffer(), static_cast<size_t>(s.length())};
}

}  // namespace

std::u16string CaselessUtf16(std::string_view utf8) {
    if (isAscii(utf8)) {
        std::u16string out(utf8.size(), u'\0');
        for (size_t i = 0; i < utf8.size(); ++i) {
            char c = utf8[i];
            out[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return out;
    }
    // ICU measures texts in 32-bit lengths; no name comes near that.
    utf8 = utf8.substr(0, INT32_MAX);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* caseless = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) return toStd(text);  // no normalisation data: compared as typed
    icu::UnicodeString folded = caseless->normalize(text, status);
    return toStd(U_SUCCESS(status) ? folded : text);
}

bool IsLetterOrDigit(char32_t c) {
    return u_isalnum(static_cast<UChar32>(c)) != 0;
}

}  // namespace platform
