#pragma once
// Regular expressions with named groups (Perl syntax). A pattern is compiled
// once; matching is safe on any thread and never recurses on the stack, so
// long hostile texts cannot overflow it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct RegexMatch {
    // Group 0 is the whole match; a group that took no part is nothing.
    std::vector<std::optional<std::string>> groups;
    std::vector<std::pair<std::string, int>> names;  // group name -> number

    // The text of group `name`, or "" when it took no part or does not exist.
    std::string Group(std::string_view name) const {
        for (const auto& [n, number] : names)
            if (n == name && number < static_cast<int>(groups.size()) && groups[number])
                return *groups[number];
        return {};
    }
};

class Regex {
public:
    // Compiles `pattern` (UTF-8). An invalid pattern matches nothing; Error()
    // tells why.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool Valid() const;
    const std::string& Error() const { return error; }
    const std::string& Pattern() const { return pattern; }

    // The first match anywhere in `text` (anchor the pattern to match all of
    // it), or nothing.
    std::optional<RegexMatch> Match(std::string_view text) const;
    bool IsMatch(std::string_view text) const { return Match(text).has_value(); }

private:
    struct Compiled;
    std::string pattern;
    std::string error;
    std::unique_ptr<Compiled> compiled;
};

}  // namespace platform
