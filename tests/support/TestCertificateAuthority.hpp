#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::testing {

// A certificate authority made at test time, and one server certificate it signed for the
// given host names (as subject alternative names). Nothing is read from or kept on disk
// except where a test writes the PEM itself.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::vector<std::string>& serverHostNames);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The CA certificate, PEM, for the client's trust configuration.
    const std::string& caCertificatePem() const { return caPem_; }
    // The server's certificate and key; the caller does not take ownership.
    X509* serverCertificate() const { return serverCertificate_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

private:
    void release();

    EVP_PKEY* caKey_ = nullptr;
    X509* caCertificate_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCertificate_ = nullptr;
    std::string caPem_;
};

}  // namespace kestrune::testing
