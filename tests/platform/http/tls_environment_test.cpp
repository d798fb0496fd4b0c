// tests/platform/http/tls_environment_test.cpp - what the environment cannot do to the client's
// TLS: make libcurl write the session secrets to the file SSLKEYLOGFILE names, or make OpenSSL
// read the configuration OPENSSL_CONF names. The client runs in a process of its own (the probe),
// so that nothing there has set OpenSSL up before libcurl; the servers run here.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/child_process.hpp"
#include "tls_server.hpp"

namespace {

using namespace http_test;

// A directory of its own under the system's temporary directory, removed with its files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-tls-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Each configuration would turn off what the server needs, were it read: the server's only
// protocol version, or the signature scheme of its certificate (EC P-256). The options that
// libcurl sets itself on every connection (protocol range, cipher lists, groups) would not show.
TEST(HttpTlsEnvironment, NeitherWritesAKeyLogNorReadsAnOpensslConfiguration) {
  const Pki pki = make_pki({"localhost"}, {"127.0.0.1"});
  struct {
    std::string name;
    std::string setting;
    TlsSettings server;
  } cases[] = {
      {"TLS 1.2 turned off", "Protocol = -TLSv1.2", {TLS1_2_VERSION, TLS1_2_VERSION, "", "", ""}},
      {"RSA signatures only", "SignatureAlgorithms = RSA+SHA256", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string config = dir.file("openssl.cnf");
    const std::string key_log = dir.file("keys.log");
    std::ofstream(config) << "openssl_conf = settings\n[settings]\nssl_conf = ssl\n"
                             "[ssl]\nsystem_default = defaults\n[defaults]\n"
                          << c.setting << "\n";
    TlsServer server(pki, c.server);
    const corvane_e2e::Ended probe =
        corvane_e2e::run_to_end({TLS_PROBE, server.url("/secure"), pki.root_pem},
                                {{"SSLKEYLOGFILE", key_log}, {"OPENSSL_CONF", config}}, "");
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "200 secure");
    EXPECT_EQ(probe.error, "");
    EXPECT_FALSE(std::filesystem::exists(key_log));
  }
}

}  // namespace
