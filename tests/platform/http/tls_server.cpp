// tests/platform/http/tls_server.cpp - a test root and certificate made at run time, and an HTTPS
// server on 127.0.0.1 with chosen TLS settings.
#include "tls_server.hpp"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace http_test {
namespace {

// One deleter for all three OpenSSL types, so Key, Cert and Bio each free their object with the
// matching *_free call when they leave scope, including when check throws.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

// Turns a failed OpenSSL call into std::runtime_error naming that call, so make_pki and TlsServer
// stop at the first failure.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

// Generates an EC P-256 key pair; EVP_EC_gen returns null on failure.
Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// Builds the extension from OpenSSL configuration text such as "critical,CA:TRUE". The context
// names the issuer and the subject, so "hash" and "keyid" can be derived from their keys. Without
// a configuration database, a value cannot refer to configuration sections. X509_add_ext stores
// its own copy, so the one built here is freed.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Version 2 means X.509 v3, since the field counts from zero. The certificate is valid from one
// hour ago for 24 hours, so a small clock difference does not make it not yet valid. Issuer and
// signature are left to the caller.
Cert new_cert(EVP_PKEY* key, const std::string& common_name, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return cert;
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
// before the BIO is freed at return.
std::string pem_of(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // Null cipher and password arguments write the key unencrypted, so TlsServer can read it back
  // without a passphrase.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

// The root is self-signed: its issuer is its own subject, it is marked as a CA, and it is signed
// with its own key. The server certificate names the root as issuer and is signed with the root's
// key. Its authority key identifier points at the root's subject key identifier, which is why the
// root's "hash" extension is added first.
Pki make_pki(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips) {
  const Key root_key = new_key();
  const Cert root = new_cert(root_key.get(), "corvane test root", 1);
  X509_set_issuer_name(root.get(), X509_get_subject_name(root.get()));
  add_extension(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(root.get(), root.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(root.get(), root_key.get(), EVP_sha256()) > 0, "X509_sign root");

  const Key key = new_key();
  const Cert cert = new_cert(key.get(), "corvane test server", 2);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(root.get()));
  std::string names;
  for (const auto& dns : dns_names)
    names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : ips)
    names += (names.empty() ? "IP:" : ",IP:") + ip;
  add_extension(cert.get(), root.get(), NID_subject_alt_name, names);
  add_extension(cert.get(), root.get(), NID_basic_constraints, "CA:FALSE");
  add_extension(cert.get(), root.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), root.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(cert.get(), root_key.get(), EVP_sha256()) > 0, "X509_sign server");
  return {pem_of(root.get()), pem_of(cert.get()), pem_of(key.get())};
}

TlsServer::TlsServer(const Pki& pki, TlsSettings settings) {
  // The callback receives the SSL_CTX and reports success through its return value. It reads the
  // certificate and key back from PEM, then applies each setting only when it is non-zero or
  // non-empty, so an empty TlsSettings keeps OpenSSL's defaults. Once ok is false, the && chain
  // skips every later call. pki and settings are captured by value.
  server_ = std::make_unique<httplib::SSLServer>([pki, settings](SSL_CTX& context) {
    Bio cert_bio(BIO_new_mem_buf(pki.cert_pem.data(), static_cast<int>(pki.cert_pem.size())));
    Bio key_bio(BIO_new_mem_buf(pki.key_pem.data(), static_cast<int>(pki.key_pem.size())));
    const Cert cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    const Key key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    bool ok = cert && key && SSL_CTX_use_certificate(&context, cert.get()) == 1 &&
              SSL_CTX_use_PrivateKey(&context, key.get()) == 1;
    if (settings.min_version != 0) {
      ok = ok && SSL_CTX_set_min_proto_version(&context, settings.min_version) == 1;
    }
    if (settings.max_version != 0) {
      ok = ok && SSL_CTX_set_max_proto_version(&context, settings.max_version) == 1;
    }
    if (!settings.tls12_ciphers.empty()) {
      ok = ok && SSL_CTX_set_cipher_list(&context, settings.tls12_ciphers.c_str()) == 1;
    }
    if (!settings.tls13_suites.empty()) {
      ok = ok && SSL_CTX_set_ciphersuites(&context, settings.tls13_suites.c_str()) == 1;
    }
    if (!settings.groups.empty()) {
      ok = ok && SSL_CTX_set1_groups_list(&context, settings.groups.c_str()) == 1;
    }
    return ok;
  });
  // A false return from the callback shows up here as is_valid() being false.
  if (!server_->is_valid()) throw std::runtime_error("TLS server settings refused");
  // The server gives up a handshake whose client is silent for its read timeout (5 s by default);
  // a client starved of the CPU on a loaded machine can be that slow, so the tests' clients bound
  // every wait, and the server waits longer than any of them.
  server_->set_read_timeout(std::chrono::minutes(3));
  server_->set_write_timeout(std::chrono::minutes(3));
  server_->Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  // Binding to port 0 lets the system pick a free port; listen_after_bind then serves on it from a
  // thread of its own.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("TLS server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waiting until the server runs means a client can connect to url() as soon as the constructor
  // returns.
  while (!server_->is_running())
    std::this_thread::yield();
}

TlsServer::~TlsServer() {
  // stop() makes listen_after_bind return, which lets join finish.
  server_->stop();
  thread_.join();
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace http_test
