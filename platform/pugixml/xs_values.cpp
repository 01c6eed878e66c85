// XML Schema lexical forms of the serialiser's values: float, double, int,
// boolean and dateTime, read and written with the invariant culture.

#include "platform/xml.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {
namespace {

// Turns XML text into numbers, booleans and dates and back again. The parsers trim the text, check
// its form by hand and then convert it; the caller's variable is written only on success, so a
// failed parse leaves it as it was. Dates are read by small helpers that share one cursor and move
// it forward, so their order is the order of the text. Calendar dates pass through a day count
// from 1970, which is then shifted so that tick 0 is midnight on 0001-01-01.
constexpr std::int64_t kTicksPerDay = 86400 * DateTime::kTicksPerSecond;

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Without the whitespace XML allows around a value. A loop rather than
// find_first_not_of: values are short, and this runs for every number read.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the xs:decimal-or-exponent form: digits with an optional point
// (at least one digit), then an optional exponent. `s` has no leading "+".
bool isDecimalForm(std::string_view s) {
    // This check has to come before from_chars and strtold, which also accept spellings such as
    // "inf" or "nan". "5." and ".5" pass; "." and "1e" do not.
    size_t i = 0, digits = 0;
    if (i < s.size() && s[i] == '-') ++i;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

// Strips white space and one leading "+" (from_chars takes no plus sign).
bool numberText(std::string_view text, std::string_view& out) {
    out = trim(text);
    if (!out.empty() && out.front() == '+') {
        out.remove_prefix(1);
        // Without this, "+-5" would lose its plus and read as -5.
        if (!out.empty() && out.front() == '-') return false;
    }
    return !out.empty();
}

template <class F> bool parseFloating(std::string_view text, F& out) {
    std::string_view s;
    if (!numberText(text, s)) return false;
    if (s == "INF") return out = std::numeric_limits<F>::infinity(), true;
    if (s == "-INF") return out = -std::numeric_limits<F>::infinity(), true;
    if (s == "NaN") return out = std::numeric_limits<F>::quiet_NaN(), true;
    if (!isDecimalForm(s)) return false;
    F v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size()) return out = v, true;
    // From here on the end pointer is not looked at again: isDecimalForm has already matched the
    // whole text.
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range: a value too small for the type reads as (nearly) zero, a
    // value too large is not a valid number of the type.
    long double ld = std::strtold(std::string(s).c_str(), nullptr);
    // As a float, "1e39" is refused here, while "1e-60" goes on and becomes 0.
    if (std::isinf(ld) || std::fabs(ld) > std::numeric_limits<F>::max()) return false;
    out = static_cast<F>(ld);
    return true;
}

// With no precision given, to_chars writes the shortest text that reads back as the same value, so
// 0.1f gives "0.1". That fits the buffer easily, so the error code is not looked at.
template <class F> std::string formatFloating(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    // Division truncates toward zero; taking off 399 first makes it round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. April is month 1 here: (153 * 1 + 2) / 5 = 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so
    // 1970-01-01 itself gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil; the two must use the same March-based year and the same offset.
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the era's final
    // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

const std::int64_t kDaysTo0001 = daysFromCivil(1, 1, 1);

// `m` must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
unsigned daysInMonth(int y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads exactly `n` digits at `i`.
bool digits(std::string_view s, size_t& i, size_t n, unsigned& out) {
    // On failure the cursor may already have moved past some digits, so callers give up rather
    // than try another form.
    if (i + n > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < n; ++k, ++i) {
        if (!isDigit(s[i])) return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

bool expect(std::string_view s, size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// hh:mm:ss with an optional fraction, as ticks into the day.
bool parseTime(std::string_view s, size_t& i, std::int64_t& ticks) {
    unsigned h, mi, sec;
    if (!digits(s, i, 2, h) || !expect(s, i, ':') || !digits(s, i, 2, mi) || !expect(s, i, ':') ||
        !digits(s, i, 2, sec))
        return false;
    // Hour 24 and second 60 are refused, which keeps the result below one day.
    if (h > 23 || mi > 59 || sec > 59) return false;
    std::int64_t frac = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        size_t n = 0;
        // Each digit is worth a tenth of the one before. At 10,000,000 ticks a second, ".25" adds
        // 2 * 1,000,000 + 5 * 100,000 = 2,500,000.
        std::int64_t scale = DateTime::kTicksPerSecond;
        for (; i < s.size() && isDigit(s[i]); ++i, ++n)
            if (scale > 1) frac += (s[i] - '0') * (scale /= 10);  // finer digits are dropped
        if (n == 0) return false;
    }
    ticks = ((h * 60 + mi) * 60 + sec) * DateTime::kTicksPerSecond + frac;
    return true;
}

bool parseZone(std::string_view s, size_t& i, DateTime& out) {
    // A value without a zone is valid and leaves `out` with its default zone.
    if (i == s.size()) return true;
    if (s[i] == 'Z') {
        ++i;
        out.zone = DateTime::Zone::Utc;
        return true;
    }
    if (s[i] != '+' && s[i] != '-') return false;
    int sign = s[i++] == '-' ? -1 : 1;
    unsigned h, m;
    if (!digits(s, i, 2, h) || !expect(s, i, ':') || !digits(s, i, 2, m)) return false;
    if (h > 14 || m > 59 || (h == 14 && m != 0)) return false;
    out.zone = DateTime::Zone::Offset;
    // "-05:30" gives -(5 * 60 + 30) = -330.
    out.offsetMinutes = sign * static_cast<int>(h * 60 + m);
    return true;
}

}  // namespace

// Converts straight to float, so rounding and range are those of float: "1e39" fails here but is a
// valid double.
bool ParseXsFloat(std::string_view text, float& out) {
    return parseFloating(text, out);
}
bool ParseXsDouble(std::string_view text, double& out) {
    return parseFloating(text, out);
}
std::string FormatXsFloat(float v) {
    return formatFloating(v);
}
std::string FormatXsDouble(double v) {
    return formatFloating(v);
}

namespace {

// xs:int and xs:long: an optional sign and decimal digits that fit `I`.
template <class I> bool parseXsInteger(std::string_view text, I& out) {
    std::string_view s;
    if (!numberText(text, s)) return false;
    // numberText has ruled out empty text, so front() is valid. A lone "-" passes this loop and
    // fails in from_chars, which finds no digits.
    for (size_t i = s.front() == '-' ? 1 : 0; i < s.size(); ++i)
        if (!isDigit(s[i])) return false;
    I v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for the type fails instead of being clamped: "2147483648" is not an int.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    out = v;
    return true;
}

}  // namespace

bool ParseXsInt(std::string_view text, int& out) {
    return parseXsInteger(text, out);
}

bool ParseXsLong(std::string_view text, std::int64_t& out) {
    return parseXsInteger(text, out);
}

// Case matters: "True" is refused.
bool ParseXsBoolean(std::string_view text, bool& out) {
    std::string_view s = trim(text);
    if (s == "true" || s == "1") return out = true, true;
    if (s == "false" || s == "0") return out = false, true;
    return false;
}

bool ParseXsDateTime(std::string_view text, DateTime& out) {
    std::string_view s = trim(text);
    size_t i = 0;
    unsigned y, m, d;
    if (!digits(s, i, 4, y) || !expect(s, i, '-') || !digits(s, i, 2, m) || !expect(s, i, '-') ||
        !digits(s, i, 2, d))
        return false;
    // The month is tested before daysInMonth is called, since a month of 0 or 13 would index
    // outside its table.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(static_cast<int>(y), m)) return false;
    DateTime v;
    std::int64_t timeTicks = 0;
    // The time is optional; a date alone means midnight.
    if (i < s.size() && s[i] == 'T') {
        ++i;
        if (!parseTime(s, i, timeTicks)) return false;
    }
    if (!parseZone(s, i, v) || i != s.size()) return false;
    // The ticks hold the clock time as written. The offset is stored beside them, not applied.
    v.ticks = (daysFromCivil(y, m, d) - kDaysTo0001) * kTicksPerDay + timeTicks;
    out = v;
    return true;
}

std::string FormatXsDateTime(const DateTime& v) {
    // Expects ticks of zero or more: with a negative count, the remainder and the time fields made
    // from it would be negative too.
    std::int64_t days = v.ticks / kTicksPerDay;
    std::int64_t rest = v.ticks % kTicksPerDay;
    int y;
    unsigned m, d;
    civilFromDays(days + kDaysTo0001, y, m, d);
    std::int64_t secs = rest / DateTime::kTicksPerSecond;
    std::int64_t frac = rest % DateTime::kTicksPerSecond;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", y, m, d,
                          static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                          static_cast<int>(secs % 60));
    std::string s(buf, static_cast<size_t>(n));
    if (frac) {
        std::snprintf(buf, sizeof buf, ".%07d", static_cast<int>(frac));
        std::string f(buf);
        // Ends before the point is reached, because a nonzero fraction has a nonzero digit:
        // ".2500000" becomes ".25".
        while (f.back() == '0')
            f.pop_back();
        s += f;
    }
    if (v.zone == DateTime::Zone::Utc) s += 'Z';
    if (v.zone == DateTime::Zone::Offset) {
        int off = v.offsetMinutes;
        // The sign is written separately because -30 / 60 is 0 and would lose it; -30 comes out as
        // "-00:30".
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 60,
                      std::abs(off) % 60);
        s += buf;
    }
    return s;
}

std::int64_t RoundedSecondsBetween(const DateTime& a, const DateTime& b) {
    std::int64_t diff = a.UtcTicks() - b.UtcTicks();
    bool negative = diff < 0;
    // Negated as unsigned, so even the lowest 64-bit value has a magnitude without overflow.
    std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(diff) : diff;
    const std::uint64_t t = DateTime::kTicksPerSecond;
    std::uint64_t q = mag / t, r = mag % t;
    // Halves go to the even second: 2.5 s gives 2 and 3.5 s gives 4. Working on the magnitude
    // makes negative spans mirror this, so -2.5 s gives -2.
    if (2 * r > t || (2 * r == t && (q & 1))) ++q;
    return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

}  // namespace platform
