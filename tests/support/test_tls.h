#pragma once
// TLS fixtures made with OpenSSL at run time: certificates (roots,
// intermediates, servers; expired or not, self-signed or issued) and an HTTPS
// server on 127.0.0.1 that presents a chosen chain.

#include <memory>
#include <string>
#include <vector>

#include "platform/certificates.h"

namespace testsupport {

// What a made certificate says about itself. Times are seconds from now.
struct CertSpec {
    std::string commonName;
    bool isCA = false;
    std::vector<std::string> dnsNames;  // subjectAltName entries
    std::vector<std::string> ipAddresses;
    long notBeforeSecs = -3600;
    long notAfterSecs = 7 * 24 * 3600;
};

// A certificate and its private key: an EC P-256 key of its own, or the key
// of `keyOf` (a root re-issued with the same key).
class TestCert {
public:
    ~TestCert();
    TestCert(TestCert&&) noexcept;
    TestCert& operator=(TestCert&&) noexcept;

    // Self-signed when `issuer` is null.
    static TestCert Make(const CertSpec& spec, const TestCert* issuer = nullptr,
                         const TestCert* keyOf = nullptr);

    std::string Pem() const;
    platform::Certificate Cert() const;

    struct Impl;
    std::unique_ptr<Impl> impl;

private:
    TestCert();
};

// An HTTPS server on 127.0.0.1 (ephemeral port) presenting `leaf` with
// `chain` (the certificates sent after it, in order). Serves:
//   GET  /hello        " hello, tls \n" (text/plain)
//   POST /echo         the request body, with the request's Content-Type
//   GET  /status/NNN   status NNN with the body "status NNN"
class TestTlsServer {
public:
    TestTlsServer(const TestCert& leaf, const std::vector<const TestCert*>& chain);
    ~TestTlsServer();
    TestTlsServer(const TestTlsServer&) = delete;
    TestTlsServer& operator=(const TestTlsServer&) = delete;

    int Port() const;
    // "https://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    // The Expect header of the last POST ("" without one).
    std::string LastExpect() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// A TCP listener on 127.0.0.1 that never accepts: connections complete (the
// kernel queues them) and then nothing is ever said.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port; }

private:
    int fd = -1;
    int port = 0;
};

}  // namespace testsupport
