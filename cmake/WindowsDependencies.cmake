# The dependencies of the Windows build (cmake/mingw-w64.cmake, run by scripts/build-windows): one
# self-contained corvane.exe, so libcurl, OpenSSL, ICU and the C++ runtime are linked statically.
# They come from the prefix CORVANE_WINDOWS_DEPS that scripts/build-windows builds from Debian's
# source packages; only Asio, header-only, comes from the build machine's libasio-dev.
if(NOT CORVANE_WINDOWS_DEPS OR NOT EXISTS "${CORVANE_WINDOWS_DEPS}/lib")
  message(FATAL_ERROR "The Windows build needs CORVANE_WINDOWS_DEPS, the prefix of its "
                      "dependencies: run scripts/build-windows")
endif()

# libstdc++, libgcc and winpthread go into the exe; only Windows' own DLLs stay outside. A release
# build is stripped.
add_link_options(-static $<$<CONFIG:Release>:-s>)

# Every program of the build runs its thread-local destructors before their storage is freed
# (platform/os/thread_exit_windows.cpp says why). An object library, so that its initialiser is
# linked into each program instead of waiting unreferenced in an archive.
add_library(corvane_thread_exit OBJECT ${PROJECT_SOURCE_DIR}/platform/os/thread_exit_windows.cpp)
target_link_libraries(corvane_thread_exit PRIVATE corvane_warnings)
link_libraries(corvane_thread_exit)

# Asio gets an include directory of its own: /usr/include on the include path would put the build
# machine's C library headers before mingw's.
find_path(CORVANE_HOST_ASIO_DIR asio.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
corvane_require(CORVANE_HOST_ASIO_DIR "standalone Asio (asio.hpp)" libasio-dev)
set(corvane_asio_dir ${CMAKE_BINARY_DIR}/asio-include)
file(MAKE_DIRECTORY ${corvane_asio_dir})
foreach(entry asio.hpp asio)
  file(CREATE_LINK ${CORVANE_HOST_ASIO_DIR}/${entry} ${corvane_asio_dir}/${entry} SYMBOLIC)
endforeach()
add_library(corvane_asio INTERFACE)
target_include_directories(corvane_asio SYSTEM INTERFACE ${corvane_asio_dir})
# Windows 10 is the oldest target. Asio's reactor is the select-based one, as on POSIX a reactor
# over descriptors: with I/O completion ports a socket cannot be handed back to libcurl (release()
# needs FileReplaceCompletionInformation, which wine lacks; the tool tests hang there), and the
# HTTP bridge only waits for readiness anyway. Asio allocates with operator new and delete in every
# source, whatever each includes first (mingw-w64 has no aligned_alloc).
target_compile_definitions(corvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                                  ASIO_DISABLE_STD_ALIGNED_ALLOC
                                                  _WIN32_WINNT=0x0A00 ASIO_DISABLE_IOCP)
target_link_libraries(corvane_asio INTERFACE Threads::Threads ws2_32 mswsock)

set(OPENSSL_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR ${CORVANE_WINDOWS_DEPS})
find_package(OpenSSL REQUIRED)
# OpenSSL's own needs on Windows, which a static libcrypto does not carry.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt
                                                                             user32 advapi32)
find_package(CURL CONFIG REQUIRED)

find_path(ICU_INCLUDE_DIR unicode/uidna.h REQUIRED)
find_library(CORVANE_ICU_UC sicuuc REQUIRED)
find_library(CORVANE_ICU_DATA sicudt REQUIRED)
add_library(ICU::data STATIC IMPORTED)
set_target_properties(ICU::data PROPERTIES IMPORTED_LOCATION ${CORVANE_ICU_DATA})
add_library(ICU::uc STATIC IMPORTED)
set_target_properties(ICU::uc PROPERTIES IMPORTED_LOCATION ${CORVANE_ICU_UC}
                      INTERFACE_INCLUDE_DIRECTORIES ${ICU_INCLUDE_DIR}
                      INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
                      INTERFACE_LINK_LIBRARIES ICU::data)

if(CORVANE_TESTS)
  find_package(GTest CONFIG REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
endif()
