// tests/platform/http/tls_test.cpp - HTTPS: the trusted roots, protocol versions, cipher suites,
// key exchange groups and host names the client accepts.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "harness.hpp"
#include "platform/http/client.hpp"
#include "platform/http/roots.hpp"
#include "tls_server.hpp"

namespace {

using platform::http::ClientOptions;
using namespace http_test;

// Counts PEM blocks by searching for each BEGIN marker from one character past the previous match.
// It expects the fixed count of 142, and it requires the text to start and end on a full
// certificate block, with nothing before or after.
TEST(HttpRoots, CompiledInSetIsMozillasWebRoots) {
  const std::string_view pem = platform::http::compiled_root_pem();
  std::size_t count = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 142u);
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n"));
}

// Each case limits the server to one protocol version with chosen ciphers or suites, or to one
// key-exchange group. The client must connect with the combinations listed as "200 secure" and
// refuse the rest. All cases share one Pki, so only the TLS settings differ.
TEST(HttpTls, AcceptsOnlyTheAgreedProtocolsSuitesAndGroups) {
  const Pki pki = make_pki({"localhost"}, {"127.0.0.1"});
  const std::string failed = "failed: error sending request for url (URL)";
  struct {
    std::string name;
    TlsSettings server;
    std::string outcome;  // URL stands for the request URL
  } cases[] = {
      {"defaults", {}, "200 secure"},
      {"TLS 1.2 with AES-128-GCM",
       {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", "", ""},
       "200 secure"},
      {"TLS 1.2 with AES-256-GCM",
       {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", "", ""},
       "200 secure"},
      {"TLS 1.2 with ChaCha20-Poly1305",
       {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", "", ""},
       "200 secure"},
      {"TLS 1.2 with CBC only",
       {TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA", "", ""},
       failed},
      {"TLS 1.3 with AES-256-GCM",
       {TLS1_3_VERSION, TLS1_3_VERSION, "", "TLS_AES_256_GCM_SHA384", ""},
       "200 secure"},
      {"TLS 1.3 with ChaCha20-Poly1305",
       {TLS1_3_VERSION, TLS1_3_VERSION, "", "TLS_CHACHA20_POLY1305_SHA256", ""},
       "200 secure"},
      {"TLS 1.3 with CCM only",
       {TLS1_3_VERSION, TLS1_3_VERSION, "", "TLS_AES_128_CCM_SHA256", ""},
       failed},
      {"X25519 only", {0, 0, "", "", "X25519"}, "200 secure"},
      {"P-384 only", {0, 0, "", "", "P-384"}, "200 secure"},
      {"P-521 only", {0, 0, "", "", "P-521"}, failed},
      {"X448 only", {0, 0, "", "", "X448"}, failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh server, and the client trusts the test root through extra_root_pem.
    TlsServer server(pki, c.server);
    Harness harness(
        ClientOptions{.total_timeout = generous_timeout, .extra_root_pem = pki.root_pem});
    const std::string url = server.url("/secure");
    // URL in the expected text is replaced with the actual request URL, which includes the
    // server's port.
    EXPECT_EQ(describe(harness.send(request("GET", url))), replace_all(c.outcome, "URL", url));
  }
}

// Only one thing fails in each case. stranger has the right names but a root the client does not
// trust. other_name has a trusted root but names a different host and address. An empty trusted
// root leaves only the compiled-in set, which does not contain the test root.
TEST(HttpTls, VerifiesTheCertificateChainAndName) {
  const Pki good = make_pki({"localhost"}, {"127.0.0.1"});
  const Pki other_name = make_pki({"tracker.example"}, {"10.9.8.7"});
  const Pki stranger = make_pki({"localhost"}, {"127.0.0.1"});
  struct {
    std::string name;
    const Pki* server;
    std::string trusted_root;
    bool succeeds;
  } cases[] = {
      {"trusted root", &good, good.root_pem, true},
      {"only the compiled-in roots", &good, "", false},
      {"another root", &stranger, good.root_pem, false},
      {"certificate for another name", &other_name, other_name.root_pem, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server(*c.server, {});
    Harness harness(
        ClientOptions{.total_timeout = generous_timeout, .extra_root_pem = c.trusted_root});
    const std::string url = server.url("/secure");
    EXPECT_EQ(describe(harness.send(request("GET", url))),
              c.succeeds ? "200 secure" : "failed: error sending request for url (" + url + ")");
  }
}

}  // namespace
