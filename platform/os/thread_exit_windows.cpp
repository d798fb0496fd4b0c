// platform/os/thread_exit_windows.cpp - thread-local destructors before thread-local storage is
// freed, with mingw-w64's POSIX thread model. Linked into every Windows program of the build
// (cmake/WindowsDependencies.cmake), and compiled for Windows only.
//
// There, thread_local variables live in libgcc's emulated TLS, which frees a thread's variables
// from a winpthreads key destructor; their C++ destructors run from another key destructor, of
// libsupc++'s thread-exit list. winpthreads calls key destructors in the order the keys were
// created, and the emulated TLS key is created by the first use of any thread_local, normally
// long before the first thread_local with a destructor registers one. So at a thread's end every
// destructor ran on freed memory: a std::string or std::vector freed its buffer through a pointer
// read back from a freed block, and the heap broke at some later allocation. Creating the
// thread-exit list's key first, before main and before any thread_local is touched, puts the
// destructors before the freeing.
#include <cxxabi.h>

namespace {

void nothing(void*) {}

struct ThreadExitListFirst {
  ThreadExitListFirst() { abi::__cxa_thread_atexit(&nothing, nullptr, nullptr); }
};

// The first of the program's static initialisers.
__attribute__((init_priority(101))) const ThreadExitListFirst thread_exit_list_first;

}  // namespace
