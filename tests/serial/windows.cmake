# The serial tests built for Windows (MinGW-w64 cross-build, run under Wine by
# scripts/test-wine.sh): CComm's behaviour tests with a Windows far end, and
# the Win32 backend's own tests, against COM ports that the script links to
# pseudo-terminals.
add_executable(morvik_serial_win32_test
  ${CMAKE_CURRENT_LIST_DIR}/comm_behaviour_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/far_end_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_io_win32_test.cpp)
target_include_directories(morvik_serial_win32_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(morvik_serial_win32_test PRIVATE morvik_link gtest gtest_main)

# The COM ports exist only in the Wine prefix that the script sets up, so the
# tests are listed when they run, not at build time.
gtest_discover_tests(morvik_serial_win32_test
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS "wine;serial")
