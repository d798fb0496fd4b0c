// tests/platform/http/tls_server.hpp - a test root and certificate made at run time, and an HTTPS
// server on 127.0.0.1 with chosen TLS settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace http_test {

/// A fresh root certificate (EC P-256) and a server certificate with its key signed by it.
struct Pki {
  std::string root_pem;
  std::string cert_pem;
  std::string key_pem;
};

/// Makes a root and a certificate valid for the DNS names and IP addresses given.
Pki make_pki(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips);

/// What the server offers; empty texts keep OpenSSL's defaults.
struct TlsSettings {
  int min_version = 0;        // e.g. TLS1_2_VERSION; 0 for OpenSSL's lowest
  int max_version = 0;        // 0 for OpenSSL's highest
  std::string tls12_ciphers;  // SSL_CTX_set_cipher_list
  std::string tls13_suites;   // SSL_CTX_set_ciphersuites
  std::string groups;         // SSL_CTX_set1_groups_list
};

/// An HTTPS server answering every GET with 200 and "secure", on a free port of 127.0.0.1.
class TlsServer {
 public:
  TlsServer(const Pki& pki, TlsSettings settings);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  /// "https://127.0.0.1:<port>" followed by `path`.
  [[nodiscard]] std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace http_test
