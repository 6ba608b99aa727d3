# Tests: the behaviour cases, run once per program, and the allocator's unit test.
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

foreach(program full gc lite)
  add_test(NAME behaviour-${program}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/run.py
                   --program ${program} --binary ${CMAKE_BINARY_DIR}/${program}/vesker-${program}
                   ${PROJECT_SOURCE_DIR}/tests)
endforeach()
