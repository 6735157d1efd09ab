# One function per kind of target, so that every library and every test is made the same way.
# Included once by the top-level CMakeLists.txt.

# dtmf_library(<name> <sources...> [PUBLIC <libraries...>] [PRIVATE <libraries...>])
# A static library of the calling folder; that folder is its only public include path.
function(dtmf_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  add_library(${name} STATIC ${arg_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

# The ctest properties the test functions share: ENVIRONMENT, TIMEOUT, LABELS, and with
# PULSE the private sound server (started by the sound.pulse.server_start fixture) and
# its single sink, which one test uses at a time.
function(_dtmf_test_properties out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OFFSCREEN;PULSE" "TIMEOUT" "LABELS;ENVIRONMENT")
  set(environment ${arg_ENVIRONMENT})
  set(properties)
  if(arg_OFFSCREEN)
    list(PREPEND environment "QT_QPA_PLATFORM=offscreen")
  endif()
  if(arg_PULSE)
    if(NOT DEFINED DTMF_PULSE_DIR)
      message(FATAL_ERROR "A test needs the test sound server, which sound/ defines")
    endif()
    list(APPEND environment "DTMF_PULSE_DIR=${DTMF_PULSE_DIR}")
    list(APPEND properties FIXTURES_REQUIRED pulse_server RESOURCE_LOCK pulse_sink)
  endif()
  if(environment)
    list(JOIN environment "\\;" environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  if(arg_LABELS)
    list(JOIN arg_LABELS "\\;" labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  set(${out} "${properties}" PARENT_SCOPE)
endfunction()

# dtmf_gtest(<target> PREFIX <prefix> SOURCES <files...> LINK <libraries...>
#            [PULSE] [TIMEOUT <seconds>] [LABELS <labels...>])
# A GoogleTest executable whose tests ctest lists one by one as <prefix><Suite>.<Test>.
# LINK names the main too (GTest::gtest_main, dtmf_qt_test_main, or GTest::gtest and a main of its own).
function(dtmf_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PULSE" "PREFIX;TIMEOUT" "SOURCES;LINK;LABELS")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  set(pass_on)
  if(arg_PULSE)
    list(APPEND pass_on PULSE)
  endif()
  _dtmf_test_properties(properties ${pass_on} TIMEOUT ${arg_TIMEOUT} LABELS ${arg_LABELS})
  if(properties)
    set(properties PROPERTIES ${properties})
  endif()
  # Case names, not printed parameter values (a value printed as raw bytes
  # changes from build to build), so that ctest -R can select a case.
  gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}" DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${properties})
endfunction()

# dtmf_test(<test name> <target> [SOURCES <files...> LINK <libraries...>] [ARGS <arguments...>]
#           [OFFSCREEN] [PULSE] [LABELS <labels...>] [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>])
# One ctest entry that runs <target> with ARGS. With SOURCES the executable is made here
# (the first entry of a target); without, an existing target runs again with other ARGS.
# The test executables take a window's generated form header from the window's library, so
# they generate none of their own (AUTOUIC off).
function(dtmf_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OFFSCREEN;PULSE" "TIMEOUT" "SOURCES;LINK;ARGS;LABELS;ENVIRONMENT")
  if(arg_SOURCES)
    add_executable(${target} ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE ${arg_LINK})
    set_target_properties(${target} PROPERTIES AUTOUIC OFF)
  endif()
  add_test(NAME ${name} COMMAND ${target} ${arg_ARGS})
  set(pass_on)
  foreach(flag OFFSCREEN PULSE)
    if(arg_${flag})
      list(APPEND pass_on ${flag})
    endif()
  endforeach()
  _dtmf_test_properties(properties ${pass_on} TIMEOUT ${arg_TIMEOUT} LABELS ${arg_LABELS}
                        ENVIRONMENT ${arg_ENVIRONMENT})
  if(properties)
    set_tests_properties(${name} PROPERTIES ${properties})
  endif()
endfunction()

# dtmf_qt_test(<test name> <target> ...): a Qt test on the offscreen platform (no display);
# the arguments of dtmf_test.
function(dtmf_qt_test)
  dtmf_test(${ARGV} OFFSCREEN)
endfunction()

# dtmf_tsan_test(<test name> <target> SOURCES <test files...> REBUILD <libraries...> LINK <libraries...>
#                [ARGS <arguments...>] [TSAN_OPTIONS <options>] [OFFSCREEN] [LABELS <labels...>]
#                [TIMEOUT <seconds, 300 if not given>])
# The test files with every source of the REBUILD libraries compiled again for ThreadSanitizer,
# into one executable (<target>, by convention the plain test's name and _tsan). LINK gives
# what is linked as it is (Qt, which is not built for ThreadSanitizer: TSAN_OPTIONS can tell
# it to ignore accesses from such libraries). Only when DTMF_TSAN_TESTS is on.
function(dtmf_tsan_test name target)
  if(NOT DTMF_TSAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "OFFSCREEN" "TIMEOUT;TSAN_OPTIONS" "SOURCES;REBUILD;LINK;ARGS;LABELS")
  set(sources ${arg_SOURCES})
  set(folders)
  foreach(lib IN LISTS arg_REBUILD)
    get_target_property(lib_dir ${lib} SOURCE_DIR)
    get_target_property(lib_sources ${lib} SOURCES)
    foreach(source IN LISTS lib_sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${lib_dir})
      list(APPEND sources ${source})
    endforeach()
    list(APPEND folders ${lib_dir})
  endforeach()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${folders})
  # A window's form header is generated for this target too, from the form among the rebuilt sources.
  set_target_properties(${target} PROPERTIES AUTOUIC_SEARCH_PATHS "${folders}")
  target_compile_options(${target} PRIVATE -fsanitize=thread -g -O1)
  target_link_options(${target} PRIVATE -fsanitize=thread)
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(pass_on)
  if(arg_OFFSCREEN)
    list(APPEND pass_on OFFSCREEN)
  endif()
  dtmf_test(${name} ${target} ARGS ${arg_ARGS} ${pass_on} LABELS ${arg_LABELS} TIMEOUT ${arg_TIMEOUT}
            ENVIRONMENT "TSAN_OPTIONS=${arg_TSAN_OPTIONS}")
endfunction()
