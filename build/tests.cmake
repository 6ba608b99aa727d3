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

# A unit test: a program of the test's source and the units it exercises,
# built as the collecting programs are (or, after LITE, as vesker-lite is),
# run by ctest under NAME.
function(vesker_unit_test name source)
  cmake_parse_arguments(PARSE_ARGV 2 unit "LITE" "" "")
  list(TRANSFORM unit_UNPARSED_ARGUMENTS PREPEND ${PROJECT_SOURCE_DIR}/)
  add_executable(${name}-test ${PROJECT_SOURCE_DIR}/tests/unit/${source} ${unit_UNPARSED_ARGUMENTS})
  if(NOT unit_LITE)
    target_compile_definitions(${name}-test PRIVATE GC_NAIVE=1)
  endif()
  target_include_directories(${name}-test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name}-test PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
  set_target_properties(${name}-test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unit)
  add_test(NAME ${name} COMMAND ${name}-test)
endfunction()

# The allocator, linked without the collector.
vesker_unit_test(heap-alloc heap_alloc_test.cpp core/heap_chunks.cpp core/heap_limit.cpp core/fatal.cpp)
# The lite build's allocator: its regions and the part filled ahead of the cursor.
vesker_unit_test(heap-region heap_region_test.cpp LITE core/heap_region.cpp core/heap_limit.cpp
                 core/fatal.cpp)
# The collector: the stack scan and how it validates what it finds.
vesker_unit_test(collect collect_test.cpp core/heap_chunks.cpp core/heap_limit.cpp core/fatal.cpp
                 gc/collect.cpp gc/forget_list.cpp lib/hashtable_index.cpp)
# The hash-table lookup index on its own: its slots and its registry.
vesker_unit_test(hashtable-index hashtable_index_test.cpp gc/forget_list.cpp lib/hashtable_index.cpp)
# Writing a run of bytes whole, through writes that signals cut short.
vesker_unit_test(write-fully write_fully_test.cpp io/write_fully.cpp)
target_link_libraries(write-fully-test PRIVATE Threads::Threads)
# The read-ahead buffers of descriptors, a shared one (standard input's) among them.
vesker_unit_test(port-buffer port_buffer_test.cpp io/port_buffer.cpp)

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

# The README's tour, run as its commands are written; and the manual page's
# names of the prelude procedures, environment variables and options.
add_test(NAME readme-tour
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/docs/readme_tour.py
                 ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR})
add_test(NAME manual-names
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/docs/manual_names.py
                 ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/full/vesker-full)

# Every include of the sources from its own floor or one below (README.md, Layout).
add_test(NAME floors
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/floors.py ${PROJECT_SOURCE_DIR})

# The fuzzing dictionary is the one the builtin and special-form tables make.
add_test(NAME fuzz-dict
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/fuzz/make_dict.py
                 --check ${PROJECT_SOURCE_DIR}/tests/fuzz/dict)

# Generated programs, each run twice by the same build: a crash, a sanitizer
# report, a time-out or a run that differs from itself fails.
add_test(NAME generated-programs
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/fuzz/compare_builds.py
                 --before ${CMAKE_BINARY_DIR} --after ${CMAKE_BINARY_DIR} --count 50 -j 2)
