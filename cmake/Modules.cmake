# The helpers every build file of the project calls (the main build and fuzz/).
get_filename_component(CORVANE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
#
# corvane_warnings: the compiler warnings every own target is built with, as an interface target
# that each of them links privately (so they never reach a target of another project).
# g++ 12 at -O2 gives two known false positives: Asio's coroutine frame allocator (its aligned new
# paired with its own delete) as mismatched, and std::optional / std::expected payloads inside
# coroutine frames as maybe uninitialized.
add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE -Wall -Wextra
    $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete -Wno-maybe-uninitialized>
    $<$<BOOL:${CORVANE_WERROR}>:-Werror>)

# corvane_library(NAME sources...): the static library of a module. Headers are included by their
# path from the repository root ("platform/json/value.hpp"), so the root is the include path the
# library gives to whatever links it.
function(corvane_library name)
  if(NOT ARGN)
    message(FATAL_ERROR "corvane_library(${name}): no sources")
  endif()
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CORVANE_ROOT})
  target_link_libraries(${name} PRIVATE corvane_warnings)
endfunction()

# corvane_link(NAME [PUBLIC libs...] [PRIVATE libs...]): what a module links, PUBLIC for what its
# headers include, PRIVATE for what only its sources do. An own target (platform_*, tallis,
# corvane_*) that does not exist is an error: modules are added in the order they depend on.
function(corvane_link name)
  foreach(dep ${ARGN})
    if(dep MATCHES "^(platform_|tallis|corvane_)" AND NOT TARGET ${dep})
      message(FATAL_ERROR "corvane_link(${name}): no target ${dep}")
    endif()
  endforeach()
  target_link_libraries(${name} ${ARGN})
endfunction()

# corvane_program(NAME sources...): an own executable (the program, benchmarks, helpers).
function(corvane_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE corvane_warnings)
endfunction()
