/*
 * Builds certificates in memory with OpenSSL, serves HTTPS with them, and offers a listener that
 * never answers. Make fills in, extends and signs an X509; the resulting TestCert owns one
 * reference to the certificate and one to its key. TestTlsServer hands such certificates to
 * httplib and runs it on a thread of its own. Because OpenSSL objects are reference counted,
 * sharing one needs an extra reference wherever the receiver does not take its own.
 */
#include "tests/support/test_tls.h"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

struct TestCert::Impl {
    X509* x509 = nullptr;
    EVP_PKEY* key = nullptr;
    ~Impl() {
        X509_free(x509);
        EVP_PKEY_free(key);
    }
};

// Defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from TestCert
// has no impl left to read.
TestCert::TestCert() : impl(std::make_unique<Impl>()) {}
TestCert::~TestCert() = default;
TestCert::TestCert(TestCert&&) noexcept = default;
TestCert& TestCert::operator=(TestCert&&) noexcept = default;

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate's public key must be set before this is called, as the value "hash" is computed
// from it.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

TestCert TestCert::Make(const CertSpec& spec, const TestCert* issuer, const TestCert* keyOf) {
    TestCert made;
    Impl& m = *made.impl;
    if (keyOf) {
        // Both certificates will free this key, so each needs its own reference.
        EVP_PKEY_up_ref(keyOf->impl->key);
        m.key = keyOf->impl->key;
    } else {
        m.key = EVP_EC_gen("P-256");
    }
    check(m.key != nullptr, "key");
    m.x509 = X509_new();
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(m.x509, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit so that the serial fits in 16 bytes of DER, which would otherwise add a
    // zero byte to keep it positive: 0x9c becomes 0x1c.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(m.x509));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(m.x509), spec.notBeforeSecs);
    X509_gmtime_adj(X509_getm_notAfter(m.x509), spec.notAfterSecs);
    X509_set_pubkey(m.x509, m.key);
    X509_NAME* name = X509_get_subject_name(m.x509);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quorvane Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                               -1, 0);
    X509* signer = issuer ? issuer->impl->x509 : m.x509;
    // The subject has to be filled in by now, since a self-signed certificate copies its own as
    // the issuer.
    X509_set_issuer_name(m.x509, X509_get_subject_name(signer));

    addExtension(m.x509, signer, NID_basic_constraints,
                 spec.isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(m.x509, signer, NID_key_usage,
                 spec.isCA ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(m.x509, signer, NID_subject_key_identifier, "hash");
    if (!spec.isCA) addExtension(m.x509, signer, NID_ext_key_usage, "serverAuth");
    std::string alt;
    for (const auto& dns : spec.dnsNames)
        alt += (alt.empty() ? "" : ",") + ("DNS:" + dns);
    for (const auto& ip : spec.ipAddresses)
        alt += (alt.empty() ? "" : ",") + ("IP:" + ip);
    if (!alt.empty()) addExtension(m.x509, signer, NID_subject_alt_name, alt);

    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above. X509_sign returns the signature's length, or 0 on failure.
    EVP_PKEY* signingKey = issuer ? issuer->impl->key : m.key;
    check(X509_sign(m.x509, signingKey, EVP_sha256()) > 0, "signature");
    return made;
}

std::string TestCert::Pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, impl->x509);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied out before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, size_t(n));
    BIO_free(bio);
    return pem;
}

platform::Certificate TestCert::Cert() const {
    platform::Certificate cert;
    unsigned char* der = nullptr;
    int n = i2d_X509(impl->x509, &der);
    cert.der.assign(der, der + n);
    OPENSSL_free(der);
    unsigned char* key = nullptr;
    // This is the whole SubjectPublicKeyInfo, algorithm included, rather than the bare key bits.
    n = i2d_PUBKEY(X509_get0_pubkey(impl->x509), &key);
    cert.publicKey.assign(key, key + n);
    OPENSSL_free(key);
    return cert;
}

struct TestTlsServer::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    mutable std::mutex lock;
    std::string lastExpect;
};

TestTlsServer::TestTlsServer(const TestCert& leaf, const std::vector<const TestCert*>& chain)
    : impl(std::make_unique<Impl>()) {
    impl->server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
        bool ok = SSL_CTX_use_certificate(&ctx, leaf.impl->x509) == 1 &&
                  SSL_CTX_use_PrivateKey(&ctx, leaf.impl->key) == 1;
        for (const TestCert* c : chain) {
            // SSL_CTX_add_extra_chain_cert takes over the caller's reference, unlike the two calls
            // above, which add their own.
            X509_up_ref(c->impl->x509);
            ok = ok && SSL_CTX_add_extra_chain_cert(&ctx, c->impl->x509) == 1;
        }
        return ok;
    });
    auto& s = *impl->server;
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(" hello, tls \n", "text/plain");
    });
    s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::scoped_lock guard(impl->lock);
            impl->lastExpect = req.get_header_value("Expect");
        }
        res.set_content(req.body, req.get_header_value("Content-Type").c_str());
    });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    // Binding on this thread makes the port known, and lets a failure throw, before the server
    // thread starts; listen_after_bind then blocks that thread until stop.
    impl->port = s.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("test TLS server: could not bind");
    impl->thread = std::thread([&s] { s.listen_after_bind(); });
    // stop() only reaches a server that is running.
    while (!s.is_running())
        std::this_thread::yield();
}

TestTlsServer::~TestTlsServer() {
    // The order matters: join waits for the listen loop, which ends only once stop is called.
    impl->server->stop();
    impl->thread.join();
}

int TestTlsServer::Port() const {
    return impl->port;
}

std::string TestTlsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl->port) + path;
}

std::string TestTlsServer::LastExpect() const {
    std::scoped_lock guard(impl->lock);
    return impl->lastExpect;
}

// The zeroed address asks for port 0, so the kernel picks a free one and getsockname writes it
// back into addr. The calls run in order and end at the first failure.
SilentServer::SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("silent server: could not listen");
    port = ntohs(addr.sin_port);
}

SilentServer::~SilentServer() {
    if (fd >= 0) ::close(fd);
}

}  // namespace testsupport
