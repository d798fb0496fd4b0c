// The binary with a libcurl that cannot be used (a stub found first through LD_LIBRARY_PATH): the
// program ends through its fatal error, having answered nothing after the handshake, which goes on
// while libcurl loads.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/session.hpp"

namespace {

using corvane_e2e::call;
using corvane_e2e::ChildProcess;
using corvane_e2e::Environment;
using corvane_e2e::initialize_reply;
using corvane_e2e::initialize_request;
using namespace std::chrono_literals;

const std::string stubs = STUB_LIBCURL_DIR;
const std::string report =
    "fatal error in thread 'corvane-http' at platform/http/curl_api.cpp:<line>: "
    "could not initialise the HTTP client: ";
const std::string requests = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                             "\n" +
                             call("2", "get_current_user", "{}") + "\n";

Environment with_stub(const std::string& variant) {
  return {{"YOUTRACK_BASE_URL", "http://127.0.0.1:9"},
          {"YOUTRACK_TOKEN", "t"},
          {"CORVANE_LOG", ""},
          {"LD_LIBRARY_PATH", stubs + "/" + variant}};
}

// The source line moves with every edit; the rest of the report stays.
std::string without_line(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\.cpp:[0-9]+:)"), ".cpp:<line>:");
}

TEST(Libcurl, OneThatCannotBeUsedStopsTheProgramWithItsCause) {
  // corvane.exe has its libcurl linked in.
  if (corvane_e2e::windows_target()) GTEST_SKIP() << "a shared libcurl";
  struct {
    std::string variant;
    std::string cause;
  } cases[] = {
      {"lacks-socket-action",
       stubs + "/lacks-socket-action/libcurl.so.4: undefined symbol: curl_multi_socket_action"},
      {"lacks-openssl",
       stubs + "/lacks-openssl/libcurl.so.4: undefined symbol: OPENSSL_init_crypto"},
      {"fails-init", "curl_global_init failed: Failed initialization"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    const corvane_e2e::Ended ended =
        corvane_e2e::run_to_end(corvane_e2e::corvane_command(), with_stub(c.variant),
                                initialize_request("0", "2025-11-25") + "\n" + requests);
    EXPECT_EQ(ended.status, corvane_e2e::fatal_status());
    // The loading runs beside the handshake: the initialize reply may be out or not, but nothing
    // after it.
    EXPECT_TRUE(ended.output.empty() || ended.output == initialize_reply("0", "2025-11-25") + "\n")
        << ended.output;
    EXPECT_EQ(without_line(ended.error), report + c.cause + "\n");
  }
}

// The stub's curl_global_init waits for a byte from a FIFO before it fails, so that the handshake
// is certainly over before the loading ends.
TEST(Libcurl, TheHandshakeIsAnsweredWhileItLoadsAndNoRequestBeforeItHasLoaded) {
  if (corvane_e2e::windows_target()) GTEST_SKIP() << "a shared libcurl";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvane-gate-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string gate = (dir / "gate").string();
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  Environment environment = with_stub("fails-init");
  environment.emplace_back("STUB_GATE", gate);
  ChildProcess child(corvane_e2e::corvane_command(), environment);
  child.write(initialize_request("0", "2025-11-25") + "\n");
  EXPECT_EQ(child.read_line(), initialize_reply("0", "2025-11-25"));
  child.write(requests);
  // Time for a program that read requests before its libcurl is loaded to answer tools/list; one
  // that does not cannot answer it however long this is.
  std::this_thread::sleep_for(200ms);
  // The stub waits in its open of the FIFO, as a reader that a writer may open beside.
  int fd = -1;
  const auto guard = std::chrono::steady_clock::now() + 60s;
  while ((fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_GE(fd, 0) << "the loading never reached curl_global_init";
  EXPECT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  EXPECT_EQ(child.wait(), corvane_e2e::fatal_status());
  EXPECT_EQ(child.rest_of_output(), "");
  EXPECT_EQ(without_line(child.rest_of_error()),
            report + "curl_global_init failed: Failed initialization\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
