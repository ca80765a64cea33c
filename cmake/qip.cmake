# qip_test(NAME SOURCES... LIBS libs...) builds one GoogleTest binary and registers it with CTest.
# Every test runs in its own temporary home (see tests/support/test_home.cpp).
function(qip_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE qip_test_support ${T_LIBS} GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "QIP_SOURCE_DIR=${CMAKE_SOURCE_DIR};QIP_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
