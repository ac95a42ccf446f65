/*
 * Makes a throwaway certificate authority and a server certificate signed directly by it, for TLS
 * in tests. Order matters: the authority's key and certificate come first, because the server
 * certificate takes its issuer name, key identifier and signature from them. Failed steps that are
 * checked throw through require, and the constructor then frees what its members hold. The
 * authority's certificate is also kept as PEM text.
 */
#include "support/TestCertificateAuthority.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace kestrune::testing {

namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "key generation failed");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    // The context gives the extension code both certificates: "hash" is computed from the
    // subject's key, and "keyid:always" is taken from the issuer's key identifier.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension could not be made");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed here, ahead of the check that may throw.
    X509_EXTENSION_free(extension);
    require(added == 1, "extension could not be added");
}

X509* newCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                     bool isAuthority, const std::vector<std::string>& hostNames) {
    X509* certificate = X509_new();
    require(certificate != nullptr, "allocation failed");
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    BIGNUM* serial = BN_new();
    BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
    BN_free(serial);
    // Valid from an hour ago, which tolerates small clock differences, until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    X509_set_pubkey(certificate, subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kestrune tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // Without an issuer the certificate names itself as issuer, which makes it self-signed; the
    // caller then passes its own key as issuerKey.
    X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : certificate;
    if (isAuthority) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Needed by the server certificate, whose authority key identifier refers to this value.
        addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    } else {
        std::string names;
        // The hosts a.test and b.test become "DNS:a.test,DNS:b.test".
        for (const auto& host : hostNames) names += (names.empty() ? "DNS:" : ",DNS:") + host;
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        addExtension(certificate, signer, NID_subject_alt_name, names);
        addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all fields and extensions. X509_sign returns
    // the signature's length, hence the test for more than zero.
    require(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "signing failed");
    return certificate;
}

std::string toPem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1, "PEM encoding failed");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::vector<std::string>& serverHostNames) {
    try {
        caKey_ = newKey();
        caCertificate_ = newCertificate(caKey_, "Kestrune Test CA", nullptr, caKey_, true, {});
        serverKey_ = newKey();
        serverCertificate_ = newCertificate(serverKey_, serverHostNames.empty() ? "localhost" : serverHostNames.front(),
                                            caCertificate_, caKey_, false, serverHostNames);
        caPem_ = toPem(caCertificate_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handles are freed here.
        release();
        throw;
    }
}

TestCertificateAuthority::~TestCertificateAuthority() { release(); }

void TestCertificateAuthority::release() {
    X509_free(serverCertificate_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCertificate_);
    EVP_PKEY_free(caKey_);
    // OpenSSL's free functions ignore null, so clearing the handles makes a repeated call
    // harmless.
    serverCertificate_ = nullptr;
    serverKey_ = nullptr;
    caCertificate_ = nullptr;
    caKey_ = nullptr;
}

}  // namespace kestrune::testing
