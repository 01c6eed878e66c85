// The extra roots the online player trusts: the built-in list by default,
// else the setting's own texts, each read into the collection in order.

#include <gtest/gtest.h>

#include "app/quorvane.h"
#include "platform/certificates.h"
#include "platform/log.h"

namespace {

TEST(RootCertData, DefaultsToTheBuiltInList) {
    // The settings are statics shared by the tests in this process, so the reset comes before
    // anything is read or built.
    Quorvane::ResetStatics();
    std::vector<std::string> builtIn = Quorvane::DefaultRootCertData();
    ASSERT_FALSE(builtIn.empty());
    Quorvane::BuildCertCollection();
    EXPECT_EQ(Quorvane::rootCertData, builtIn);
    ASSERT_EQ(Quorvane::QuorvaneSSLCertCollection.size(), builtIn.size());
    for (size_t i = 0; i < builtIn.size(); ++i) {
        auto parsed = platform::ParsePemCertificates(builtIn[i]);
        // One certificate per text is what lets index i of the collection stand for text i.
        ASSERT_EQ(parsed.certificates.size(), 1u);
        EXPECT_TRUE(parsed.certificates[0].SameCertificate(Quorvane::QuorvaneSSLCertCollection[i]));
    }
}

TEST(RootCertData, BadEntriesAreLoggedAndLeftOut) {
    Quorvane::ResetStatics();
    std::vector<std::string> builtIn = Quorvane::DefaultRootCertData();
    ASSERT_FALSE(builtIn.empty());
    // Two copies of one good text surround the bad one, which shows that duplicates are kept: 2
    // certificates remain of 3 texts. The log counts from 1, so index 1 is reported as 2.
    Quorvane::rootCertData = {builtIn[0], "not a certificate", builtIn[0]};
    platform::LogCapture log;
    Quorvane::BuildCertCollection();
    ASSERT_EQ(Quorvane::QuorvaneSSLCertCollection.size(), 2u);
    EXPECT_TRUE(log.Contains("root certificate 2 left out"));
    Quorvane::ResetStatics();
    EXPECT_TRUE(Quorvane::QuorvaneSSLCertCollection.empty());
}

}  // namespace
