// tests/e2e/stub_libcurl.cpp - a libcurl.so.4 that the program cannot use, in one of three ways
// chosen when it is built: STUB_LACKS_SOCKET_ACTION leaves out curl_multi_socket_action,
// STUB_LACKS_OPENSSL leaves out OpenSSL's initialisation (which a libcurl with OpenSSL brings
// along), STUB_FAILS_INIT makes curl_global_init fail, after waiting for a byte from the FIFO that
// STUB_GATE names when it is set. The program calls nothing here but curl_global_init and
// curl_easy_strerror; the rest fails if it is ever called.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" {

CURLcode curl_global_init(long) {
  if (const char* gate = std::getenv("STUB_GATE")) {
    const int fd = ::open(gate, O_RDONLY);
    char byte = 0;
    if (fd >= 0 && ::read(fd, &byte, 1) >= 0) ::close(fd);
  }
  return STUB_FAILS_INIT ? CURLE_FAILED_INIT : CURLE_OK;
}
const char* curl_easy_strerror(CURLcode) {
  return "Failed initialization";
}
CURL* curl_easy_init() {
  return nullptr;
}
void curl_easy_cleanup(CURL*) {}
CURLcode curl_easy_setopt(CURL*, CURLoption, ...) {
  return CURLE_FAILED_INIT;
}
CURLcode curl_easy_getinfo(CURL*, CURLINFO, ...) {
  return CURLE_FAILED_INIT;
}
CURLM* curl_multi_init() {
  return nullptr;
}
CURLMcode curl_multi_cleanup(CURLM*) {
  return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_setopt(CURLM*, CURLMoption, ...) {
  return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_add_handle(CURLM*, CURL*) {
  return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_remove_handle(CURLM*, CURL*) {
  return CURLM_BAD_HANDLE;
}
#if !STUB_LACKS_SOCKET_ACTION
CURLMcode curl_multi_socket_action(CURLM*, curl_socket_t, int, int*) {
  return CURLM_BAD_HANDLE;
}
#endif
CURLMsg* curl_multi_info_read(CURLM*, int*) {
  return nullptr;
}
const char* curl_multi_strerror(CURLMcode) {
  return "stub";
}
#if !STUB_LACKS_OPENSSL
int OPENSSL_init_crypto(std::uint64_t, const void*) {
  return 1;
}
void OPENSSL_thread_stop() {}
#endif
}
