// The built-in extra roots and the PEM reader they go through.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/certificates.h"
#include "platform/files.h"
#include "tests/support/test_tls.h"

namespace {

// Each field is zero-padded and runs from year down to second, so comparing two such strings with
// > compares the times. The expiry check rests on notAfter being UTC text in this same layout.
std::string nowUtc() {
    std::time_t t = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

TEST(BuiltInRootCertificates, EachParsesAndIsACurrentCA) {
    auto text = platform::LoadResourceText("certs/root-certs");
    ASSERT_TRUE(text.has_value());
    platform::CertificateParse parsed = platform::ParsePemCertificates(*text);
    EXPECT_EQ(parsed.error, "");
    ASSERT_FALSE(parsed.certificates.empty());
    for (const auto& cert : parsed.certificates) {
        auto info = platform::DescribeCertificate(cert);
        ASSERT_TRUE(info.has_value());
        SCOPED_TRACE(info->subject);
        EXPECT_TRUE(info->isCA);
        EXPECT_GT(info->notAfter, nowUtc());
        EXPECT_FALSE(cert.publicKey.empty());
    }
    // The order of the resource matters here: its first block must be the root with this subject.
    // The ASSERT_FALSE above has already ended the test for an empty list, so front() has an
    // element to return.
    auto first = platform::DescribeCertificate(parsed.certificates.front());
    EXPECT_NE(first->subject.find("ISRG Root X1"), std::string::npos) << first->subject;
}

TEST(PemCertificates, ReadsEveryBlockAndNamesTheFirstBadOne) {
    using testsupport::TestCert;
    const std::string a = TestCert::Make({"a", true, {}, {}, -60, 3600}).Pem();
    const std::string b = TestCert::Make({"b", false, {}, {}, -60, 3600}).Pem();
    std::string broken = b;
    // find gives the newline that ends the BEGIN line, so +5 lands four characters into the base64
    // text. Eight characters replace eight, which leaves the length and both marker lines intact:
    // the block is still recognised, but its content cannot be decoded.
    broken.replace(broken.find('\n') + 5, 8, "!!!!!!!!");  // inside the base64 text
    struct Row {
        const char* name;
        std::string text;
        size_t count;
        bool error;
    };
    for (const Row& r : {
             Row{"empty text", "", 0, false},
             Row{"no certificate", "just words\n", 0, false},
             Row{"two blocks with text around them", "# roots\n" + a + "between\n" + b + "end\n", 2,
                 false},
             Row{"a broken block after a good one", a + broken, 1, true},
         }) {
        SCOPED_TRACE(r.name);
        auto parsed = platform::ParsePemCertificates(r.text);
        // A bad block does not discard the good one before it: a + broken gives one certificate
        // and an error together. Text without any block gives neither.
        EXPECT_EQ(parsed.certificates.size(), r.count);
        EXPECT_EQ(!parsed.error.empty(), r.error) << parsed.error;
    }
    auto two = platform::ParsePemCertificates(a + b);
    ASSERT_EQ(two.certificates.size(), 2u);
    EXPECT_TRUE(platform::DescribeCertificate(two.certificates[0])->isCA);
    EXPECT_FALSE(platform::DescribeCertificate(two.certificates[1])->isCA);
    // Bytes that are no certificate must give an empty optional.
    EXPECT_FALSE(platform::DescribeCertificate(platform::Certificate{{1, 2, 3}, {}}).has_value());
}

}  // namespace
