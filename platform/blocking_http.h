#pragma once
// A blocking HTTP(S) transfer: the caller's thread waits until the reply has
// arrived, the transfer failed, or its time limit passed. Server certificates
// and host names are verified; when the system's trust store does not vouch
// for a server's chain, the request's check decides on a report of the chain
// rebuilt with the request's extra roots (see ServerCertificateReport). Safe
// on any thread; one call per thread at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/certificates.h"

namespace platform {

// Why a certificate chain is not trusted as it stands.
enum class ChainStatus {
    UntrustedRoot,      // it ends at a self-signed certificate nobody trusts
    PartialChain,       // an issuer could not be found
    NotTimeValid,       // a certificate is expired or not yet valid
    NotSignatureValid,  // a signature does not verify
    Other,              // anything else (purpose, constraints, malformed ...)
};

struct ChainProblem {
    ChainStatus status = ChainStatus::Other;
    int depth = 0;     // 0 is the server's own certificate
    std::string text;  // the TLS library's wording
};

// The server's chain after the system trust store refused it, rebuilt with
// the request's extra roots as candidate issuers (never as trusted ones).
// `problems` lists every fault found; `chain` runs from the server's
// certificate to the last certificate reached (the root, when one was found).
struct ServerCertificateReport {
    std::string host;
    std::vector<ChainProblem> problems;
    std::vector<Certificate> chain;
};

// Returns whether to accept a chain the system trust store refused. Called on
// the transfer's thread during the handshake; must not throw. The host name
// is checked apart from it and cannot be waived.
using ServerCertificateCheck = std::function<bool(const ServerCertificateReport&)>;

struct BlockingHttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;             // "http://" or "https://"
    std::string contentType;     // sent with a body
    std::vector<std::uint8_t> body;
    // Sends "Expect: 100-continue" with a body, so a server can refuse
    // before the body is sent.
    bool expectContinue = false;
    long timeoutMs = 60000;  // the whole transfer; 0 means none
    std::vector<Certificate> extraRoots;
    ServerCertificateCheck serverCertificateCheck;  // none: refused chains stay refused
    // Set from any thread to end the transfer early (error "aborted").
    std::shared_ptr<std::atomic<bool>> abort;
};

struct BlockingHttpResponse {
    long status = 0;  // HTTP status, 0 when no reply arrived
    std::string contentType;
    std::vector<std::uint8_t> body;
    // "" when a reply arrived (whatever its status); otherwise the reason, in
    // the transfer library's words.
    std::string error;
    bool timedOut = false;  // the time limit passed before the reply was complete
};

BlockingHttpResponse PerformBlockingHttp(const BlockingHttpRequest& request);

}  // namespace platform
