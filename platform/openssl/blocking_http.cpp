// Blocking transfers on a libcurl easy handle. Server chains go through
// OpenSSL's verification against the system trust store first; only a chain
// it refuses is rebuilt with the request's extra roots and put to the
// request's check (see platform/blocking_http.h). libcurl checks the host
// name on its own after the handshake, whatever the check decides.

#include "platform/blocking_http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "platform/log.h"
#include "platform/openssl/x509_data.h"

namespace platform {

namespace {

struct Transfer {
    const BlockingHttpRequest& request;
    std::string host;
    BlockingHttpResponse response;
};

ChainStatus toChainStatus(int error) {
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return ChainStatus::UntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return ChainStatus::PartialChain;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return ChainStatus::NotTimeValid;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return ChainStatus::NotSignatureValid;
    default:
        return ChainStatus::Other;
    }
}

int problemsIndex() {
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Verification callback of the rebuilt chain: records each fault and carries
// on, so that the report holds all of them, not only the first.
int collectProblem(int ok, X509_STORE_CTX* ctx) {
    if (ok) return 1;
    auto* problems =
        static_cast<std::vector<ChainProblem>*>(X509_STORE_CTX_get_ex_data(ctx, problemsIndex()));
    int error = X509_STORE_CTX_get_error(ctx);
    problems->push_back({toChainStatus(error), X509_STORE_CTX_get_error_depth(ctx),
                         X509_verify_cert_error_string(error)});
    return 1;
}

// Builds the chain of the server certificate in `refused` again, with the
// certificates the server sent and then the extra roots as candidate issuers;
// the trusted store stays the system's. Same verification parameters
// (purpose, host, time) as the refused attempt.
ServerCertificateReport rebuildChain(X509_STORE_CTX* refused,
                                     const std::vector<Certificate>& extraRoots) {
    ServerCertificateReport report;
    STACK_OF(X509)* candidates = sk_X509_new_null();
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(refused)) {
        for (int i = 0; i < sk_X509_num(sent); ++i) {
            X509* c = sk_X509_value(sent, i);
            X509_up_ref(c);
            sk_X509_push(candidates, c);
        }
    }
    for (const Certificate& root : extraRoots)
        if (ossl::X509Ptr x = ossl::toX509(root)) sk_X509_push(candidates, x.release());

    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (ctx && X509_STORE_CTX_init(ctx, X509_STORE_CTX_get0_store(refused),
                                   X509_STORE_CTX_get0_cert(refused), candidates)) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set1(param, X509_STORE_CTX_get0_param(refused));
        X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
        // A root that matches an extra root only by its public key still has
        // to prove that it holds the key.
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CHECK_SS_SIGNATURE);
        X509_STORE_CTX_set_ex_data(ctx, problemsIndex(), &report.problems);
        X509_STORE_CTX_set_verify_cb(ctx, collectProblem);
        if (X509_verify_cert(ctx) <= 0 && report.problems.empty())
            report.problems.push_back({ChainStatus::Other, 0, ossl::takeError("chain not built")});
        if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx))
            for (int i = 0; i < sk_X509_num(chain); ++i)
                report.chain.push_back(ossl::toCertificate(sk_X509_value(chain, i)));
    } else {
        std::string error = ossl::takeError("no chain context");
        Log("ValidateServerCertificate: Got exception running chain.Build: " + error);
        report.problems.push_back({ChainStatus::Other, 0, error});
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(candidates, X509_free);
    return report;
}

// OpenSSL's certificate verification for the connection (replaces its own
// call of X509_verify_cert). Never throws: a check that throws refuses.
int verifyServerChain(X509_STORE_CTX* ctx, void* arg) {
    auto* transfer = static_cast<Transfer*>(arg);
    if (X509_verify_cert(ctx) > 0) return 1;
    const ServerCertificateCheck& check = transfer->request.serverCertificateCheck;
    if (!check) return 0;
    int refusal = X509_STORE_CTX_get_error(ctx);
    bool accept = false;
    try {
        ServerCertificateReport report = rebuildChain(ctx, transfer->request.extraRoots);
        report.host = transfer->host;
        accept = check(report);
        // The rebuild's own errors are not the connection's: libcurl would
        // report them instead of the verification result.
        ERR_clear_error();
    } catch (...) {
        accept = false;
    }
    // libcurl reads the connection's verification result after the
    // handshake, so an accepted chain must also clear the error.
    X509_STORE_CTX_set_error(ctx, accept ? X509_V_OK : refusal);
    return accept ? 1 : 0;
}

CURLcode setUpTls(CURL*, void* sslCtx, void* arg) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslCtx), verifyServerChain, arg);
    return CURLE_OK;
}

size_t onBody(char* data, size_t, size_t n, void* arg) {
    auto* transfer = static_cast<Transfer*>(arg);
    transfer->response.body.insert(transfer->response.body.end(), data, data + n);
    return n;
}

int onProgress(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(arg);
    return transfer->request.abort && transfer->request.abort->load() ? 1 : 0;
}

std::string hostOf(const std::string& url) {
    std::string host;
    if (CURLU* u = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK)
            host = part;
        curl_free(part);
        curl_url_cleanup(u);
    }
    return host;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

BlockingHttpResponse PerformBlockingHttp(const BlockingHttpRequest& request) {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Transfer transfer{request, hostOf(request.url), {}};
    CURL* easy = ready ? curl_easy_init() : nullptr;
    if (!easy) {
        transfer.response.error = "could not start libcurl";
        return transfer.response;
    }
    char errorBuffer[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Quorvane");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // A request that starts on https never follows a redirect to plain http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     startsWith(request.url, "https:") ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A resumed session would skip the verification above.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &setUpTls);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

    curl_slist* headers = nullptr;
    if (request.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        // Never a null pointer: libcurl would read the body from standard input.
        const char* body =
            request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
        if (!request.contentType.empty())
            headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
        // Without a header libcurl asks for a 100 only above its own size limit.
        headers =
            curl_slist_append(headers, request.expectContinue ? "Expect: 100-continue" : "Expect:");
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    CURLcode rc = curl_easy_perform(easy);
    BlockingHttpResponse& response = transfer.response;
    if (rc == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
        char* type = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            response.contentType = type;
    } else {
        response.status = 0;
        response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            response.error = "aborted";
        else
            response.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return std::move(transfer.response);
}

}  // namespace platform
