// tests/platform/os/library_test.cpp - shared libraries loaded at run time and their functions.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/os/os.hpp"
#include "tests/platform/os/system_text.hpp"

namespace platform::os {
namespace {

#ifdef __linux__
// The C library is in every process; its file name is the one glibc gives it on Linux.
TEST(Library, FindsAFunctionOfALoadedLibrary) {
  const auto library = load_library("libc.so.6");
  ASSERT_TRUE(library) << library.error();
  const auto symbol = find_symbol(*library, "strlen");
  ASSERT_TRUE(symbol) << symbol.error();
  const auto length = reinterpret_cast<std::size_t (*)(const char*)>(*symbol);
  EXPECT_EQ(length("hello"), 5u);
}

TEST(Library, FailsWithTheTextOfTheSystem) {
  const auto absent = load_library("libcorvane-absent.so.0");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(),
            "libcorvane-absent.so.0: cannot open shared object file: No such file or directory");

  const auto library = load_library("libc.so.6");
  ASSERT_TRUE(library) << library.error();
  const auto symbol = find_symbol(*library, "corvane_absent_function");
  ASSERT_FALSE(symbol);
  // The text names the library by the path it was found at, which differs between machines.
  const std::string& text = symbol.error();
  const auto tail = text.rfind(": ");
  ASSERT_NE(tail, std::string::npos) << text;
  EXPECT_EQ(text.substr(text.rfind(": ", tail - 1)), ": undefined symbol: corvane_absent_function");
}
#endif

#ifdef _WIN32
// kernel32 is in every process.
TEST(Library, FindsAFunctionOfALoadedLibrary) {
  const auto library = load_library("kernel32.dll");
  ASSERT_TRUE(library) << library.error();
  const auto symbol = find_symbol(*library, "lstrlenA");
  ASSERT_TRUE(symbol) << symbol.error();
  const auto length = reinterpret_cast<int(WINAPI*)(const char*)>(*symbol);
  EXPECT_EQ(length("hello"), 5);
}

TEST(Library, FailsWithTheTextOfTheSystem) {
  const auto absent = load_library("corvane-absent.dll");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(),
            "corvane-absent.dll: " + system_text(ERROR_MOD_NOT_FOUND) + " (os error 126)");

  const auto library = load_library("kernel32.dll");
  ASSERT_TRUE(library) << library.error();
  const auto symbol = find_symbol(*library, "corvane_absent_function");
  ASSERT_FALSE(symbol);
  EXPECT_EQ(symbol.error(),
            "corvane_absent_function: " + system_text(ERROR_PROC_NOT_FOUND) + " (os error 127)");
}
#endif

}  // namespace
}  // namespace platform::os
