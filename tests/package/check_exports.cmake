# Lists what the shared library exports and fails on anything of the module
# that is not its public interface: the C functions (kelmoro_*), the C++
# embedding interface (kelmoro::HostBridge, kelmoro::HostReply) and the
# testing hooks (kelmoro::testing::ModuleClock). Weak instantiations of
# library templates (the C++ standard library's, Qt's, the JSON library's)
# that the compiler leaves visible are every user's own copy, not interface.
#   cmake -DLIBRARY=libkelmoro.so -P check_exports.cmake
find_program(NM nm REQUIRED)
find_program(CXXFILT c++filt)
execute_process(COMMAND ${NM} -D --defined-only "${LIBRARY}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(public 0)
set(bad "")
foreach(line IN LISTS lines)
  # "<address> <kind> <mangled name>"
  if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) ([^ ]+)$")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "^kelmoro_[a-z_]+$"
     OR name MATCHES "^_Z(T[ISV])?N?K?7kelmoro(10HostBridge|9HostReply|7testing11ModuleClock)")
    math(EXPR public "${public} + 1")
  elseif(kind MATCHES "^[WVui]$" AND name MATCHES "^_Z(T[ISV]|GV)?Z?N?K?(St|9__gnu_cxx|8nlohmann)")
    # A library template's instantiation (it may name our types as arguments).
  elseif(name MATCHES "7kelmoro")
    list(APPEND bad "${kind} ${name}")
  elseif(kind MATCHES "^[TDBR]$" AND NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
    # Strong symbols outside every library's namespace are ours.
    list(APPEND bad "${kind} ${name}")
  endif()
endforeach()
if(bad)
  list(LENGTH bad count)
  set(listed "")
  foreach(entry IN LISTS bad)
    string(REGEX REPLACE "^. " "" mangled "${entry}")
    if(CXXFILT)
      execute_process(COMMAND ${CXXFILT} "${mangled}" OUTPUT_VARIABLE entry OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    string(APPEND listed "\n  ${entry}")
  endforeach()
  message(FATAL_ERROR "${count} exported symbol(s) outside the public interface:${listed}")
endif()
if(public LESS 40)
  message(FATAL_ERROR "only ${public} public symbols found; is ${LIBRARY} the module?")
endif()
message("${public} public symbols, nothing else of the module")

# Input reaches the pages the way a platform delivers it, never through the
# entry points Qt keeps for its own tests (qt_handleMouseEvent and the like),
# which a shipped library must not depend on.
execute_process(COMMAND ${NM} -D --undefined-only "${LIBRARY}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE imports ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed: ${err}")
endif()
string(REGEX MATCHALL "[^ \n]*qt_handle[^ \n]*" test_entries "${imports}")
if(test_entries)
  message(FATAL_ERROR "the library imports Qt's test entry points: ${test_entries}")
endif()
