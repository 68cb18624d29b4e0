# The Win32 build's host side. The tools that run at build time (the table,
# picture and glyph generators) and the Linux handheld that the differential
# test compares against are built for the build machine, in the host build:
# the release preset's tree, configured and built here when needed (a no-op
# when it is up to date).
include(ExternalProject)

set(YOMIBO_HOST_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/release CACHE PATH
    "The build machine's build of this project (the release preset's tree)")
set(YOMIBO_HOST_TOOLS
    tools/build/yomibo-tablegen
    tools/build/yomibo-resources
    tools/build/yomibo-glyphs)
set(YOMIBO_HOST_TARGETS yomibo-tablegen yomibo-resources yomibo-glyphs yomibo-sip ComYomibo
    yomibo-shotdiff yomibo-dict)
set(byproducts "")
foreach(tool IN LISTS YOMIBO_HOST_TOOLS)
  list(APPEND byproducts ${YOMIBO_HOST_BUILD_DIR}/${tool})
endforeach()

# The host build must not see the cross compilers.
ExternalProject_Add(yomibo_host_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${YOMIBO_HOST_BUILD_DIR}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX
                    ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} --preset release
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${YOMIBO_HOST_BUILD_DIR} --target ${YOMIBO_HOST_TARGETS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${byproducts}
  USES_TERMINAL_BUILD ON)

foreach(tool IN LISTS YOMIBO_HOST_TOOLS)
  get_filename_component(name ${tool} NAME)
  add_executable(${name} IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${YOMIBO_HOST_BUILD_DIR}/${tool})
  add_dependencies(${name} yomibo_host_build)
endforeach()
set(YOMIBO_HOST_SIP ${YOMIBO_HOST_BUILD_DIR}/sip/yomibo-sip)
set(YOMIBO_HOST_MODULE ${YOMIBO_HOST_BUILD_DIR}/host/libComYomibo.so)

# Unicode throughout, as on the device; no min/max macros; the C and C++
# runtimes inside the binaries, so Wine needs no mingw DLLs beside them.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
add_link_options(-static-libgcc -static-libstdc++ -static)

# The programs and their DLLs side by side, so that Wine finds them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The module's folders also define tests and tools for the build machine.
# Here nothing of theirs is built unless the Win32 build needs it, and only
# the Win32 build's own tests are registered (sip/win32/ sets
# YOMIBO_WIN32_TESTS): test programs may name the test libraries, which the
# cross build has not, so those stand as empty targets.
function(add_executable name)
  if("IMPORTED" IN_LIST ARGN OR "ALIAS" IN_LIST ARGN)
    _add_executable(${name} ${ARGN})
  else()
    _add_executable(${name} EXCLUDE_FROM_ALL ${ARGN})
  endif()
endfunction()
function(add_test)
  if(YOMIBO_WIN32_TESTS)
    _add_test(${ARGV})
  endif()
endfunction()
# (sip/win32/ sets its tests' properties with set_property.)
function(set_tests_properties)
endfunction()
foreach(missing GTest::gtest GTest::gtest_main GTest::gmock GTest::gmock_main benchmark::benchmark
                benchmark::benchmark_main)
  add_library(${missing} INTERFACE IMPORTED)
endforeach()
