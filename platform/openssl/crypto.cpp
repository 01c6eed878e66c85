/*
 * Computes MD5 and SHA-256 digests, converts Base64 in both directions, and makes random bytes and
 * GUIDs. The hash functions choose an OpenSSL digest and pass it to one routine for memory or one
 * for files, and both finish in the same lower-case hex writer, which GUIDs use too. Base64 has
 * one encoder and one decoder, with a flag that selects the URL alphabet. File hashing and
 * decoding report failure as an empty optional. No state is kept here between calls.
 */
#include "platform/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {
constexpr size_t kChunkBytes = 64 * 1024;  // measured faster than larger chunks

std::string toHex(const unsigned char* d, unsigned n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (unsigned i = 0; i < n; ++i) {
        // High half first, with the leading zero kept: 0x0a gives "0a".
        out[2 * i] = digits[d[i] >> 4];
        out[2 * i + 1] = digits[d[i] & 15];
    }
    return out;
}

using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string digest(const EVP_MD* md, std::string_view text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(text.data(), text.size(), out, &n, md, nullptr);
    return toHex(out, n);
}

std::optional<std::string> digestFile(const EVP_MD* md, const std::filesystem::path& path,
                                      std::string* error) {
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        if (error) *error = "could not open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    Ctx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), md, nullptr);
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunkBytes]);
    size_t n;
    // Hashing by chunks keeps memory use constant for a file of any size. An empty file skips the
    // loop and yields the digest of no bytes.
    while ((n = std::fread(buf.get(), 1, kChunkBytes, f.get())) > 0)
        EVP_DigestUpdate(ctx.get(), buf.get(), n);
    // fread returns 0 both at the end of the file and on a failure; without this test a partly
    // read file would get a plausible but wrong digest.
    if (std::ferror(f.get())) {
        if (error) *error = "could not read " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    return toHex(out, len);
}

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(std::string_view bytes, bool url) {
    std::string out;
    // Room for the padded length: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from sign-extending into the neighbouring
    // bits of v.
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Written as i + 2 < size because size - 2 would wrap around for inputs under two bytes. "Man"
    // packs to 0x4D616E and comes out as "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(kB64[(v >> s) & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest) {
        // One or two bytes remain, and the missing low bits are zero: "M" becomes "TQ==" and "Ma"
        // becomes "TWE=", or "TQ" and "TWE" in the URL form.
        unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        if (rest == 2) out.push_back(kB64[(v >> 6) & 63]);
        if (!url) out.append(rest == 1 ? "==" : "=");
    }
    if (url)
        for (char& c : out)
            c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

// Whitespace is skipped anywhere and padding may be absent, as the URL encoder writes none.
// Characters of the other alphabet are refused.
std::optional<std::string> decode(std::string_view text, bool url) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == (url ? '-' : '+'))
            d = 62;
        else if (c == (url ? '_' : '/'))
            d = 63;
        else if (c == '=') {
            ++pad;
            continue;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else
            return std::nullopt;
        if (pad) return std::nullopt;  // data after padding
        // Old bits shift out of the top of v harmlessly, since only the lowest `bits` bits are
        // still waiting. For "TQ", 12 bits arrive, 8 leave as "M" and 4 zero bits are dropped.
        v = (v << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((v >> bits) & 0xff));
        }
    }
    if (bits >= 6) return std::nullopt;  // a lone character cannot carry a byte
    return out;
}
}  // namespace

std::string Md5Hex(std::string_view text) {
    return digest(EVP_md5(), text);
}
std::string Sha256Hex(std::string_view text) {
    return digest(EVP_sha256(), text);
}

std::optional<std::string> Md5HexOfFile(const std::filesystem::path& path, std::string* error) {
    return digestFile(EVP_md5(), path, error);
}

std::optional<std::string> Sha256HexOfFile(const std::filesystem::path& path, std::string* error) {
    return digestFile(EVP_sha256(), path, error);
}

std::string Base64Encode(std::string_view bytes) {
    return encode(bytes, false);
}
std::optional<std::string> Base64Decode(std::string_view text) {
    return decode(text, false);
}
std::string Base64UrlEncode(std::string_view bytes) {
    return encode(bytes, true);
}
std::optional<std::string> Base64UrlDecode(std::string_view text) {
    return decode(text, true);
}

std::vector<std::uint8_t> RandomBytes(size_t count) {
    std::vector<std::uint8_t> out(count);
    // A count of zero returns an empty vector without calling OpenSSL.
    if (count && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        // RAND_bytes fails only without an entropy source; fall back to the kernel's.
        FILE* f = std::fopen("/dev/urandom", "rb");
        if (f) {
            size_t got = std::fread(out.data(), 1, count, f);
            (void)got;
            std::fclose(f);
        }
    }
    return out;
}

std::string NewGuid() {
    auto b = RandomBytes(16);
    // Byte 6 supplies hex digits 12 and 13, so the third group starts with 4: 0xe7 becomes 0x47.
    // Byte 8 likewise makes the fourth group start with 8, 9, a or b.
    b[6] = (b[6] & 0x0f) | 0x40;  // version 4
    b[8] = (b[8] & 0x3f) | 0x80;  // RFC 4122 variant
    std::string hex = toHex(b.data(), 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace platform
