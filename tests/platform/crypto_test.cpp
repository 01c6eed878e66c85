/*
 * Pins the hash, Base64 and GUID helpers to known results. Text digests are compared with literal
 * hex, and file digests are then compared with the text digests, so a failure in the file test
 * alone points at the reading path. Base64 is checked in both directions for the standard and URL
 * alphabets, and bad input must give an empty optional-like result rather than partial bytes.
 */
#include "platform/crypto.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

TEST(Crypto, DigestsOfText) {
    EXPECT_EQ(platform::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(platform::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The hash covers the literal's bytes, so this value depends on the encoding this source file
    // is saved in.
    EXPECT_EQ(platform::Md5Hex("Grüße"), "49c5f675b49037b6044b803ac9d1a6d7");
    EXPECT_EQ(platform::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, DigestOfFileMatchesDigestOfItsText) {
    testsupport::ScratchDir dir;
    auto path = dir / "text";
    std::string text(200000, 'x');  // spans several read chunks
    // The tail brings the length to 200004, which is not a multiple of 8, so reading in
    // power-of-two chunks of 8 bytes or more ends on a partial chunk.
    text += "tail";
    { std::ofstream(path, std::ios::binary) << text; }
    EXPECT_EQ(platform::Md5HexOfFile(path), platform::Md5Hex(text));
    EXPECT_EQ(platform::Sha256HexOfFile(path), platform::Sha256Hex(text));
    // With the file gone, the same path now exercises the open failure and its message.
    std::filesystem::remove(path);
    std::string error;
    EXPECT_FALSE(platform::Md5HexOfFile(path, &error));
    EXPECT_NE(error.find("could not open"), std::string::npos);
}

TEST(Crypto, Base64RoundTripsAndRejectsForeignCharacters) {
    struct Row {
        std::string bytes, b64, url;
    };
    // The bytes fb ff split into the 6-bit groups 62, 63 and 60: the first two are where the
    // alphabets differ, giving +/8= against -_8.
    for (const Row& r :
         {Row{"", "", ""}, Row{"f", "Zg==", "Zg"}, Row{"fo", "Zm8=", "Zm8"},
          Row{"foo", "Zm9v", "Zm9v"}, Row{"\xfb\xff", "+/8=", "-_8"},
          Row{"slug::Mood title", "c2x1Zzo6TW9vZCB0aXRsZQ==", "c2x1Zzo6TW9vZCB0aXRsZQ"}}) {
        SCOPED_TRACE(r.bytes);
        EXPECT_EQ(platform::Base64Encode(r.bytes), r.b64);
        EXPECT_EQ(platform::Base64UrlEncode(r.bytes), r.url);
        EXPECT_EQ(platform::Base64Decode(r.b64), r.bytes);
        EXPECT_EQ(platform::Base64UrlDecode(r.url), r.bytes);
        // For "Zg" this adds (4 - 2) % 4 = 2 signs; the outer remainder turns 4 into 0 when the
        // length is already a multiple of 4.
        std::string padded = r.url + std::string((4 - r.url.size() % 4) % 4, '=');
        EXPECT_EQ(platform::Base64UrlDecode(padded), r.bytes);  // padding is accepted too
    }
    EXPECT_FALSE(platform::Base64Decode("Zm9v!"));
    EXPECT_FALSE(platform::Base64UrlDecode("Z"));  // a lone character carries no byte
    // Padding ends the data, so a further group after it is an error even though both halves
    // decode alone.
    EXPECT_FALSE(platform::Base64UrlDecode("Zg==Zg"));
}

TEST(Crypto, GuidsAreVersionFourAndDistinct) {
    std::string a = platform::NewGuid(), b = platform::NewGuid();
    ASSERT_EQ(a.size(), 36u);
    for (size_t i = 0; i < a.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these indexes.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_EQ(a[i] == '-', dash) << a;
        if (!dash) {
            EXPECT_NE(std::string("0123456789abcdef").find(a[i]), std::string::npos) << a;
        }
    }
    EXPECT_EQ(a[14], '4') << a;                                          // version 4
    // The variant fixes the digit's top two bits to 10, leaving 1000 to 1011, which is 8, 9, a or
    // b.
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;  // RFC 4122 variant
    EXPECT_NE(a, b);
}
