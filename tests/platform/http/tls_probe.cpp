// tests/platform/http/tls_probe.cpp - one GET by the HTTP client in a process whose only user of
// OpenSSL is libcurl, started by tls_environment_test with the environment under test:
//   http_tls_probe <url> <extra trusted root, PEM>
// Writes the outcome as `describe` gives it to standard output.
#include <cstdio>
#include <string>

#include "harness.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: http_tls_probe <url> <root PEM>\n", stderr);
    return 2;
  }
  std::string outcome;
  {
    http_test::Harness harness(platform::http::ClientOptions{.total_timeout = http_test::generous_timeout,
                                                       .extra_root_pem = argv[2]});
    outcome = http_test::describe(harness.send(http_test::request("GET", argv[1])));
  }
  std::fputs(outcome.c_str(), stdout);
  return 0;
}
