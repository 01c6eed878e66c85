// PEM certificates through OpenSSL's PEM reader and X509 accessors.

#include "platform/certificates.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>

#include "platform/openssl/x509_data.h"

namespace platform {

namespace ossl {

namespace {
// The bytes an i2d_* call allocated, freed after the copy.
std::vector<std::uint8_t> take(int length, unsigned char* data) {
    std::vector<std::uint8_t> out;
    // The i2d_* calls return zero or less on failure, so a failed encoding becomes an empty vector
    // and not an exception.
    if (length > 0 && data) out.assign(data, data + length);
    OPENSSL_free(data);
    return out;
}
}  // namespace

Certificate toCertificate(X509* x) {
    Certificate cert;
    // A null output pointer makes i2d_X509 allocate the buffer itself. Given a non-null one it
    // would write there instead and advance the pointer.
    unsigned char* der = nullptr;
    int length = i2d_X509(x, &der);
    cert.der = take(length, der);
    unsigned char* key = nullptr;
    // The key is borrowed from the certificate and must not be freed here. If OpenSSL cannot
    // decode it the pointer is null, i2d_PUBKEY returns 0, and publicKey stays empty while der is
    // still filled.
    length = i2d_PUBKEY(X509_get0_pubkey(x), &key);
    cert.publicKey = take(length, key);
    return cert;
}

X509Ptr toX509(const Certificate& cert) {
    const unsigned char* p = cert.der.data();
    X509Ptr x(d2i_X509(nullptr, &p, long(cert.der.size())));
    // d2i_X509 moves p past what it consumed, so anything short of the end means extra data
    // followed the certificate.
    if (x && p != cert.der.data() + cert.der.size()) x.reset();  // trailing bytes
    return x;
}

std::string takeError(const std::string& fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace ossl

namespace {

std::string nameText(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    // Dropping the ESC_MSB flag keeps non-ASCII letters as UTF-8 bytes; with it they would come
    // out as backslash escapes.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before BIO_free.
    std::string text(data, size_t(n > 0 ? n : 0));
    BIO_free(bio);
    return text;
}

std::string timeText(const ASN1_TIME* t) {
    struct tm parts;
    std::memset(&parts, 0, sizeof parts);
    if (!ASN1_TIME_to_tm(t, &parts)) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

CertificateParse ParsePemCertificates(std::string_view pem) {
    CertificateParse result;
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    // takeError reports the oldest queued error, so one left by an earlier call on this thread
    // would be named in place of the real cause.
    ERR_clear_error();
    for (;;) {
        ossl::X509Ptr x(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
        if (!x) {
            // The end of the text reads as "no start line"; anything else is
            // a block that did not parse.
            unsigned long code = ERR_peek_last_error();
            // Certificates read before the bad block stay in the result. With two already read,
            // the message names certificate 3.
            if (code != 0 && ERR_GET_REASON(code) != PEM_R_NO_START_LINE)
                result.error = "certificate " + std::to_string(result.certificates.size() + 1) +
                               " does not parse: " + ossl::takeError("unknown error");
            ERR_clear_error();
            break;
        }
        result.certificates.push_back(ossl::toCertificate(x.get()));
    }
    BIO_free(bio);
    return result;
}

std::optional<CertificateInfo> DescribeCertificate(const Certificate& cert) {
    ossl::X509Ptr x = ossl::toX509(cert);
    if (!x) return std::nullopt;
    CertificateInfo info;
    info.subject = nameText(X509_get_subject_name(x.get()));
    info.issuer = nameText(X509_get_issuer_name(x.get()));
    info.isCA = (X509_get_extension_flags(x.get()) & EXFLAG_CA) != 0;
    // The second argument also checks the signature with the certificate's own key; equal subject
    // and issuer names alone are not enough.
    info.selfSigned = X509_self_signed(x.get(), 1) == 1;
    info.notAfter = timeText(X509_get0_notAfter(x.get()));
    return info;
}

}  // namespace platform
