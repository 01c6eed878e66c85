#pragma once
// X.509 certificates as plain data: PEM texts read into DER bytes, and what
// the trust rules need to compare and describe them. Safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One certificate: its DER encoding and the DER encoding of its public key
// (SubjectPublicKeyInfo), so that two certificates can be compared by either.
struct Certificate {
    std::vector<std::uint8_t> der;
    std::vector<std::uint8_t> publicKey;

    bool SameCertificate(const Certificate& other) const { return der == other.der; }
    bool SamePublicKey(const Certificate& other) const {
        return !publicKey.empty() && publicKey == other.publicKey;
    }
};

// The certificates of a PEM text, in order; `error` names the first block
// that did not parse (the ones before it are kept).
struct CertificateParse {
    std::vector<Certificate> certificates;
    std::string error;
};
CertificateParse ParsePemCertificates(std::string_view pem);

// What a log line or a test wants to know about a certificate.
struct CertificateInfo {
    std::string subject;  // one line, "CN=..., O=..."
    std::string issuer;
    bool isCA = false;  // basicConstraints CA:TRUE
    bool selfSigned = false;
    std::string notAfter;  // "YYYY-MM-DD HH:MM:SS" UTC
};
// Nothing when `cert` does not hold a certificate.
std::optional<CertificateInfo> DescribeCertificate(const Certificate& cert);

}  // namespace platform
