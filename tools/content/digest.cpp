/*
 * Hashes a name with MD5 and prints the 16 bytes as lower-case hexadecimal, either whole as 32
 * digits or, after six bits are overwritten, in the grouped form of a UUID.
 */
#include "tools/content/digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace content {

namespace {

std::array<unsigned char, 16> md5(const std::string& text) {
    std::array<unsigned char, 16> out{};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
    for (size_t i = 0; i < out.size() && i < len; ++i)
        out[i] = md[i];
    return out;
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string md5Hex(const std::string& text) {
    auto d = md5(text);
    return hex(d.data(), d.size());
}

std::string nameUuid(const std::string& name) {
    auto d = md5(name);
    // For example 0xAB becomes 0x3B here, so the third group starts with 3; the next line likewise
    // turns 0xFF into 0xBF, so the fourth starts with 8, 9, a or b.
    d[6] = static_cast<unsigned char>((d[6] & 0x0F) | 0x30);  // version 3: MD5 of a name
    d[8] = static_cast<unsigned char>((d[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return hex(&d[0], 4) + "-" + hex(&d[4], 2) + "-" + hex(&d[6], 2) + "-" + hex(&d[8], 2) + "-" +
           hex(&d[10], 6);
}

}  // namespace content
