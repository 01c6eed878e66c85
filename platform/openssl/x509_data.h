#pragma once
// Conversions between OpenSSL's X509 objects and platform::Certificate,
// shared by the certificate reader and the blocking HTTP client.

#include <openssl/x509.h>

#include <memory>
#include <string>

#include "platform/certificates.h"

namespace platform::ossl {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The DER bytes and public key of `x`; empty when it cannot be encoded.
Certificate toCertificate(X509* x);
// Nothing when the bytes are not one DER certificate.
X509Ptr toX509(const Certificate& cert);

// The oldest error on this thread's OpenSSL queue as text (and clears the
// queue), or `fallback` when there is none.
std::string takeError(const std::string& fallback);

}  // namespace platform::ossl
