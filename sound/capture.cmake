# Live capture and the sound-device layer: part of dtmf_sound.
# The sound server's client library (libpulse) only in PulseChunkSource and PulsePlayback; Qt Core for the
# engine's signals (CaptureEngine).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)

set(DTMF_CAPTURE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/CaptureFormat.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ChunkSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/BlockCapture.h ${CMAKE_CURRENT_SOURCE_DIR}/BlockCapture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CaptureEngine.h ${CMAKE_CURRENT_SOURCE_DIR}/CaptureEngine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PulseChunkSource.h ${CMAKE_CURRENT_SOURCE_DIR}/PulseChunkSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PulsePlayback.h ${CMAKE_CURRENT_SOURCE_DIR}/PulsePlayback.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RECUNIT.h ${CMAKE_CURRENT_SOURCE_DIR}/RECUNIT.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WavRecorder.h ${CMAKE_CURRENT_SOURCE_DIR}/WavRecorder.cpp
)

add_library(dtmf_sound STATIC ${DTMF_CAPTURE_SOURCES})
target_include_directories(dtmf_sound PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(dtmf_sound PUBLIC dtmf_wav Threads::Threads Qt6::Core PRIVATE PkgConfig::PULSE)

if(DTMF_BUILD_TESTS)
  # The two-block scheme and the live toggle on a fake input (no sound server).
  set(capture_test_sources tests/BlockCaptureTest.cpp tests/CaptureEngineTest.cpp)
  add_executable(test_capture ${capture_test_sources})
  target_link_libraries(test_capture PRIVATE dtmf_sound dtmf_test_support GTest::gtest_main)
  gtest_discover_tests(test_capture TEST_PREFIX "sound.capture." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)

  # The same tests under ThreadSanitizer. Qt is not built for it, but these
  # tests never run Qt code: the fake input replaces the device.
  option(DTMF_TSAN_TESTS "Build the capture tests a second time under ThreadSanitizer" ON)
  if(DTMF_TSAN_TESTS)
    add_executable(test_capture_tsan ${capture_test_sources} ${DTMF_CAPTURE_SOURCES})
    target_include_directories(test_capture_tsan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(test_capture_tsan PRIVATE -fsanitize=thread -g -O1)
    target_link_options(test_capture_tsan PRIVATE -fsanitize=thread)
    target_link_libraries(test_capture_tsan PRIVATE dtmf_wav dtmf_test_support Threads::Threads Qt6::Core PkgConfig::PULSE
                          GTest::gtest_main)
    add_test(NAME sound.capture.tsan COMMAND test_capture_tsan)
    set_tests_properties(sound.capture.tsan PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
  endif()

  # A private PulseAudio server for the tests that record real sound: ctest
  # starts it before them and stops it after. Its runtime folder is short, for
  # the socket path, and unique per build tree.
  string(MD5 pulse_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${pulse_hash}" 0 10 pulse_hash)
  set(DTMF_PULSE_DIR "/tmp/dtmf-pulse-${pulse_hash}" CACHE STRING "Runtime folder of the test sound server")
  set(pulse_script ${PROJECT_SOURCE_DIR}/scripts/pulse-test-server.sh)
  add_test(NAME sound.pulse.server_start COMMAND ${pulse_script} start ${DTMF_PULSE_DIR})
  add_test(NAME sound.pulse.server_stop COMMAND ${pulse_script} stop ${DTMF_PULSE_DIR})
  set_tests_properties(sound.pulse.server_start PROPERTIES FIXTURES_SETUP pulse_server TIMEOUT 30)
  set_tests_properties(sound.pulse.server_stop PROPERTIES FIXTURES_CLEANUP pulse_server TIMEOUT 30)

  # Capture from the test server.
  add_executable(test_pulse_capture tests/PulseCaptureTest.cpp)
  target_link_libraries(test_pulse_capture PRIVATE dtmf_sound dtmf_analysis dtmf_test_support dtmf_qt_test_main)
  gtest_discover_tests(test_pulse_capture TEST_PREFIX "sound.pulse." DISCOVERY_TIMEOUT 60
                       PROPERTIES FIXTURES_REQUIRED pulse_server RESOURCE_LOCK pulse_sink TIMEOUT 120
                                  ENVIRONMENT "DTMF_PULSE_DIR=${DTMF_PULSE_DIR}")

  # No sound server at all, and a server that dies while recording.
  add_executable(test_no_server tests/NoServerTest.cpp)
  target_link_libraries(test_no_server PRIVATE dtmf_sound dtmf_test_support dtmf_qt_test_main)
  gtest_discover_tests(test_no_server TEST_PREFIX "sound.noserver." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endif()

if(DTMF_BUILD_TESTS)
  # Capture into a WAV file: fake inputs (one process), then the test sound server.
  add_executable(test_record_wav tests/RecordWavTest.cpp)
  target_link_libraries(test_record_wav PRIVATE dtmf_sound dtmf_test_support dtmf_qt_test_main)
  add_test(NAME sound.record COMMAND test_record_wav --gtest_filter=-PulseRecord.*)
  set_tests_properties(sound.record PROPERTIES TIMEOUT 120)
  add_test(NAME sound.record.pulse COMMAND test_record_wav --gtest_filter=PulseRecord.*)
  set_tests_properties(sound.record.pulse PROPERTIES FIXTURES_REQUIRED pulse_server RESOURCE_LOCK pulse_sink
                       TIMEOUT 120 ENVIRONMENT "DTMF_PULSE_DIR=${DTMF_PULSE_DIR}")
endif()

if(DTMF_BUILD_TESTS AND DTMF_TSAN_TESTS)
  # The capture into a file on fake inputs under ThreadSanitizer (the block's
  # hand-over to the writing thread, the early stop back to the owner).
  add_executable(test_record_wav_tsan tests/RecordWavTest.cpp ${PROJECT_SOURCE_DIR}/test_support/QtTestMain.cpp
                 ${DTMF_CAPTURE_SOURCES})
  target_include_directories(test_record_wav_tsan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(test_record_wav_tsan PRIVATE -fsanitize=thread -g -O1)
  target_link_options(test_record_wav_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_record_wav_tsan PRIVATE dtmf_wav dtmf_test_support Threads::Threads Qt6::Core PkgConfig::PULSE
                        GTest::gtest)
  add_test(NAME sound.record.tsan COMMAND test_record_wav_tsan --gtest_filter=-PulseRecord.*)
  set_tests_properties(sound.record.tsan PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1")
endif()
