#pragma once
// Digests, Base64 and GUIDs. Safe on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Lower-case hexadecimal digests of the bytes of `text` (UTF-8 as given).
std::string Md5Hex(std::string_view text);
std::string Sha256Hex(std::string_view text);

// Digests of a whole file, read in 64 KiB chunks (constant memory).
// Nothing when the file cannot be read; `error` then holds the reason.
std::optional<std::string> Md5HexOfFile(const std::filesystem::path& path,
                                        std::string* error = nullptr);
std::optional<std::string> Sha256HexOfFile(const std::filesystem::path& path,
                                           std::string* error = nullptr);

// Standard Base64 with padding; decoding skips whitespace and returns
// nothing for other characters outside the alphabet.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// base64url ("-" and "_") without padding; decoding accepts text with or
// without padding.
std::string Base64UrlEncode(std::string_view bytes);
std::optional<std::string> Base64UrlDecode(std::string_view text);

// A random version-4 GUID in its 36-character lower-case form.
std::string NewGuid();

// `count` cryptographically random bytes.
std::vector<std::uint8_t> RandomBytes(size_t count);

}  // namespace platform
