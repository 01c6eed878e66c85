// Regular expressions over PCRE2 (8-bit, UTF mode). PCRE2 keeps its
// backtracking state on the heap and stops at its match limit, so a hostile
// text costs bounded time and no stack.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/regex.h"

namespace platform {

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    std::vector<std::pair<std::string, int>> names;
    ~Compiled() { pcre2_code_free(code); }
};

namespace {
std::string pcreMessage(int code) {
    PCRE2_UCHAR text[256];
    if (pcre2_get_error_message(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(text);
}

// The name table: entries of a 2-byte group number then the NUL-ended name.
std::vector<std::pair<std::string, int>> groupNames(const pcre2_code* code) {
    uint32_t count = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    std::vector<std::pair<std::string, int>> names;
    for (uint32_t i = 0; i < count; ++i) {
        PCRE2_SPTR entry = table + i * entrySize;
        int number = (entry[0] << 8) | entry[1];
        names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
    }
    return names;
}
}  // namespace

Regex::Regex(std::string_view p) : pattern(p) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF, &code, &offset, nullptr);
    if (!re) {
        error = "at offset " + std::to_string(offset) + ": " + pcreMessage(code);
        return;
    }
    compiled = std::make_unique<Compiled>();
    compiled->code = re;
    compiled->names = groupNames(re);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::Valid() const {
    return compiled != nullptr;
}

std::optional<RegexMatch> Regex::Match(std::string_view text) const {
    if (!compiled) return std::nullopt;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    if (!data) return std::nullopt;
    // Invalid UTF-8 in the text is no match rather than an error.
    int rc = pcre2_match(compiled->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                         0, data, nullptr);
    std::optional<RegexMatch> result;
    if (rc > 0) {
        RegexMatch m;
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        uint32_t pairs = pcre2_get_ovector_count(data);
        for (uint32_t i = 0; i < pairs; ++i) {
            if (ovector[2 * i] == PCRE2_UNSET) {
                m.groups.emplace_back(std::nullopt);
                continue;
            }
            m.groups.emplace_back(
                std::string(text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
        }
        m.names = compiled->names;
        result = std::move(m);
    }
    pcre2_match_data_free(data);
    return result;
}

}  // namespace platform
