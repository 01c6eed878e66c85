#pragma once
// MD5 helpers for names: resource file names and deterministic UUIDs.

#include <string>

namespace content {

// Lower-case hexadecimal MD5 of the UTF-8 bytes of `text`.
std::string md5Hex(const std::string& text);

// Name-based UUID (MD5, version 3) of `name`: the same name always gives the
// same UUID, so every build writes the same documents.
std::string nameUuid(const std::string& name);

}  // namespace content
