// tests/support/test_pki.cpp - a CA and a server certificate for 127.0.0.1, made with OpenSSL.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "tests/support/fake_tracker.hpp"

namespace test_support {
namespace {

// Deleters for std::unique_ptr, so keys, certificates and BIOs are freed even when check throws
// midway.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

// A fresh P-256 EC key on each call; failure throws.
Key new_key() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // No configuration database is attached, so values are taken literally; the issuer and subject
  // set next let "hash" and "keyid:always" be computed from their keys.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "certificate extension");
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  // Freed before the check below so it does not leak when adding fails.
  X509_EXTENSION_free(extension);
  check(added, "adding a certificate extension");
}

// A certificate for `key` named `common_name`; self-signed when `issuer` is null.
Cert new_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
              EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Version field 2 means an X.509 v3 certificate, which extensions require.
  check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial number");
  // Valid from an hour ago until two days ahead (2 * 24 * 3600 = 172800 seconds).
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600) != nullptr, "notAfter");
  check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                   0) == 1,
        "subject name");
  // A self-signed certificate names itself as issuer and computes its extensions against itself.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer name");
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // The self-signed one is a CA that may sign certificates; the other is a leaf for TLS servers.
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Copies the issuer's subject key identifier, which the CA got from the "hash" extension
    // above.
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signed with the issuer's key, or with its own when self-signed.
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0,
        "X509_sign");
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the copy uses the reported length.
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string cert_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // Written unencrypted, with no cipher or passphrase.
  check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing a key");
  return bio_text(bio.get());
}

}  // namespace

// Makes a CA (serial 1) and a server certificate (serial 2) signed by it and returns them as PEM;
// the CA key is freed on return, so nothing more can be issued from this CA.
TestPki make_test_pki() {
  const Key ca_key = new_key();
  const Cert ca = new_cert(ca_key.get(), "corvane test CA", 1, nullptr, nullptr);
  const Key server_key = new_key();
  const Cert server = new_cert(server_key.get(), "127.0.0.1", 2, ca.get(), ca_key.get());
  return TestPki{.ca_pem = cert_pem(ca.get()),
                 .server_cert_pem = cert_pem(server.get()),
                 .server_key_pem = key_pem(server_key.get())};
}

}  // namespace test_support
