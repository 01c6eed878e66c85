// wss: the service's certificate chain and host name are checked.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "online_fixture.h"
#include "platform/log.h"

using testsupport::LinkupFlow;

namespace remotetest {
namespace {

struct Pem {
    std::string cert, key;
};

// BIO_get_mem_data hands out a pointer into the BIO's own buffer, which is not null-terminated.
// The string is therefore built with the length, and before the BIO is freed. Without a cipher
// argument the key is written unencrypted.
std::string pemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

std::string pemOf(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

// The context tells OpenSSL which certificates the extension text refers to. X509_add_ext stores a
// copy, so the extension made here is freed; -1 appends it at the end.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `name` with `altNames`, signed by `issuerKey` (itself when null).
X509* makeCert(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey,
               const char* altNames, long serial) {
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Validity starts an hour in the past, so a small clock difference does not make the
    // certificate "not yet valid", and ends a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer ? issuer : cert;
    // The root needs the CA flag and the right to sign certificates, or chain checking would
    // reject what it issued. The server certificate gets the alternative names instead; altNames
    // is not read for the root, so null is fine there.
    if (!issuer) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, signer, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers all the fields set above; changing one
    // afterwards would invalidate it. The caller owns the returned certificate.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// A private authority and a server certificate it signed for `altNames`.
struct TestPki {
    std::string caPem;
    Pem server;
};

// The authority is made first, since its name and key go into the server certificate. All PEM text
// is copied into the result before the OpenSSL objects are freed.
TestPki makePki(const char* altNames) {
    EVP_PKEY* caKey = EVP_RSA_gen(2048);
    EVP_PKEY* serverKey = EVP_RSA_gen(2048);
    X509* ca = makeCert(caKey, "Quorvane test authority", nullptr, nullptr, nullptr, 1);
    X509* server = makeCert(serverKey, "test controller", ca, caKey, altNames, 2);
    TestPki pki{pemOf(ca), {pemOf(server), pemOf(serverKey)}};
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
    return pki;
}

class TlsTest : public OnlineTest {
public:
    // Replaces the fixture's plain server with a TLS one, so it has to run after SetUp and before
    // the client starts. The port variable is taken from the new server. With trusted false no
    // extra root is given, and the chain ends at an unknown authority.
    void UseTls(const TestPki& pki, bool trusted) {
        testsupport::TestControllerOptions options;
        options.certPem = pki.server.cert;
        options.keyPem = pki.server.key;
        server = std::make_unique<testsupport::TestController>(options);
        setenv("QUORVANE_SCHEME", "https", 1);
        setenv("QUORVANE_PORT_WS", server->PortSuffix().c_str(), 1);
        OnlineSocketOptions().extraRootsPem = trusted ? pki.caPem : "";
    }
    // The options outlive the fixture; resetting them keeps this test's root out of later ones.
    void TearDown() override {
        OnlineTest::TearDown();
        OnlineSocketOptions() = platform::WebSocketOptions{};
    }
};

// The client dials an IP address, so the certificate has to list that address as an IP entry; the
// common name "test controller" does not match it. rfind from position 0 is a prefix test.
TEST_F(TlsTest, ATrustedServiceLinksUpOverWss) {
    UseTls(makePki("IP:127.0.0.1"), true);
    server->SetFlow(LinkupFlow::Linked);
    StartAndConnect();
    EXPECT_EQ(Client().URL.rfind("wss://127.0.0.1:", 0), 0u);
    ASSERT_TRUE(
        Until([&] { return Shown("Account: player@example.org\nFollowing: gm@example.org"); }));
}

// Each case has one thing wrong: the first has the right host and an unknown root, the second a
// known root and the wrong host. A failure therefore points to the check that was skipped.
TEST_F(TlsTest, AnUntrustedOrMisnamedCertificateIsRefused) {
    struct Case {
        const char* what;
        const char* altNames;
        bool trusted;
    } cases[] = {
        {"signed by an authority nobody trusts", "IP:127.0.0.1", false},
        {"issued for another host", "DNS:controller.example.org", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is rebuilt by hand so that each case starts with a new server and client;
        // gtest's own TearDown then closes the last one.
        TearDown();
        SetUp();
        UseTls(makePki(c.altNames), c.trusted);
        platform::LogCapture log;
        Start();
        // Start is used without waiting for a connection, as none will open. The first wait for a
        // retry shows that the attempt has failed.
        ASSERT_TRUE(Until([&] { return Client().backoffStart > 0; }));
        EXPECT_EQ(Client().ConnectionError(), "Unable to connect (1006)");
        EXPECT_TRUE(log.Contains("TLS handshake with 127.0.0.1 failed")) << log.Text();
        EXPECT_EQ(server->Connections(), 0);
    }
}

}  // namespace
}  // namespace remotetest
