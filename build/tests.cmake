# Tests: the behaviour cases, run once per program, and the allocator's unit test.
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

foreach(program full gc lite)
  add_test(NAME behaviour-${program}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/run.py
                   --program ${program} --binary ${CMAKE_BINARY_DIR}/${program}/vesker-${program}
                   ${PROJECT_SOURCE_DIR}/tests)
  # Every builtin called wrongly: no arguments, one and two of each kind.
  add_test(NAME wrong-calls-${program}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/wrong_calls.py
                   --program ${program} --binary ${CMAKE_BINARY_DIR}/${program}/vesker-${program})
endforeach()

# The allocator's unit test, linked without the collector.
add_executable(heap-alloc-test ${PROJECT_SOURCE_DIR}/tests/unit/heap_alloc_test.cpp
               ${PROJECT_SOURCE_DIR}/core/heap_chunks.cpp ${PROJECT_SOURCE_DIR}/core/heap_limit.cpp
               ${PROJECT_SOURCE_DIR}/core/fatal.cpp)
target_compile_definitions(heap-alloc-test PRIVATE GC_NAIVE=1)
target_include_directories(heap-alloc-test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(heap-alloc-test PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
set_target_properties(heap-alloc-test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unit)
add_test(NAME heap-alloc COMMAND heap-alloc-test)

# The collector's unit test: the stack scan and how it validates what it finds.
add_executable(collect-test ${PROJECT_SOURCE_DIR}/tests/unit/collect_test.cpp
               ${PROJECT_SOURCE_DIR}/core/heap_chunks.cpp ${PROJECT_SOURCE_DIR}/core/heap_limit.cpp
               ${PROJECT_SOURCE_DIR}/core/fatal.cpp
               ${PROJECT_SOURCE_DIR}/gc/collect.cpp ${PROJECT_SOURCE_DIR}/lib/hashtable_index.cpp)
target_compile_definitions(collect-test PRIVATE GC_NAIVE=1)
target_include_directories(collect-test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(collect-test PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
set_target_properties(collect-test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unit)
add_test(NAME collect COMMAND collect-test)

# The hash-table lookup index on its own: its slots and its registry.
add_executable(hashtable-index-test ${PROJECT_SOURCE_DIR}/tests/unit/hashtable_index_test.cpp
               ${PROJECT_SOURCE_DIR}/lib/hashtable_index.cpp)
target_compile_definitions(hashtable-index-test PRIVATE GC_NAIVE=1)
target_include_directories(hashtable-index-test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(hashtable-index-test PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
set_target_properties(hashtable-index-test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unit)
add_test(NAME hashtable-index COMMAND hashtable-index-test)

# Installation into a temporary prefix, then a run of the installed programs.
add_test(NAME install
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/install/install_test.py
                 ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})

# The examples of the language guide, run against each program.
foreach(program full gc lite)
  add_test(NAME guide-${program}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/docs/guide_examples.py
                   ${PROJECT_SOURCE_DIR}/docs/language.md ${program}
                   ${CMAKE_BINARY_DIR}/${program}/vesker-${program})
endforeach()
