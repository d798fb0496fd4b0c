# Every dependency comes from a Debian package; a missing one stops the configure step with the
# package that provides it.
find_package(PkgConfig QUIET)

macro(corvane_require found what package)
  if(NOT ${found})
    message(FATAL_ERROR "${what} not found: install the Debian package '${package}' (scripts/test does)")
  endif()
endmacro()

find_package(Threads REQUIRED)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  return()
endif()

find_package(CURL QUIET)
corvane_require(CURL_FOUND "libcurl" libcurl4-openssl-dev)

find_path(ASIO_INCLUDE_DIR asio.hpp)
corvane_require(ASIO_INCLUDE_DIR "standalone Asio (asio.hpp)" libasio-dev)
add_library(corvane_asio INTERFACE)
target_include_directories(corvane_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio allocates with aligned_alloc only where a standard header included before it has said that
# aligned_alloc exists, so sources that include it first paired its inline allocation functions
# differently (a coroutine frame from operator new freed with free()). One choice for every
# source: operator new and delete, which every toolchain has (mingw-w64 has no aligned_alloc).
target_compile_definitions(corvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                                  ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(corvane_asio INTERFACE Threads::Threads)

find_package(ICU QUIET COMPONENTS uc)
corvane_require(ICU_FOUND "ICU (unicode/uidna.h)" libicu-dev)

if(CORVANE_TESTS)
  find_package(GTest QUIET)
  corvane_require(GTest_FOUND "GoogleTest" "libgtest-dev libgmock-dev")
  find_path(HTTPLIB_INCLUDE_DIR httplib.h)
  corvane_require(HTTPLIB_INCLUDE_DIR "cpp-httplib (httplib.h)" libcpp-httplib-dev)
  find_package(OpenSSL QUIET)
  corvane_require(OPENSSL_FOUND "OpenSSL" libssl-dev)
endif()

if(CORVANE_BENCH)
  find_package(benchmark QUIET)
  corvane_require(benchmark_FOUND "Google Benchmark" libbenchmark-dev)
  find_package(nlohmann_json QUIET)
  corvane_require(nlohmann_json_FOUND "nlohmann/json" nlohmann-json3-dev)
  find_package(simdjson QUIET)
  corvane_require(simdjson_FOUND "simdjson" libsimdjson-dev)
endif()
