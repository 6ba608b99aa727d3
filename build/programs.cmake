# The three programs: one set of sources compiled three ways, each into its
# own folder under the build tree (out/full, out/gc, out/lite).
#
# The units whose compiled code is the same in the three programs (they see
# none of the build switches, not even through a header: build/config.h
# refuses them) are compiled once, into an object library the three link.
# A unit goes there only if nothing it includes includes build/config.h.
# One file per line in each list, the folders in the order of their floors
# (README.md, Layout), each folder's files sorted.

set(VESKER_SHARED_UNITS
  core/fatal.cpp
  io/file_replace.cpp
  io/line_edit.cpp
  io/line_history.cpp
  io/printer.cpp
  io/write_fully.cpp
  gc/forget_list.cpp
  lib/equality.cpp
  lib/numbers.cpp
  top/prelude.cpp
)

set(VESKER_SOURCES
  core/env.cpp
  core/heap_chunks.cpp
  core/heap_limit.cpp
  core/heap_region.cpp
  core/symbol.cpp
  io/completion.cpp
  io/format.cpp
  io/net.cpp
  io/port.cpp
  io/port_buffer.cpp
  io/port_read.cpp
  io/process.cpp
  io/reader.cpp
  io/string_port.cpp
  gc/arena.cpp
  gc/collect.cpp
  gc/snapshot.cpp
  eval/apply.cpp
  eval/backtrace.cpp
  eval/analysis.cpp
  eval/eval.cpp
  eval/frames.cpp
  eval/macro.cpp
  lib/hashtable.cpp
  lib/hashtable_index.cpp
  lib/lists.cpp
  lib/random.cpp
  lib/strings.cpp
  lib/vectors.cpp
  top/builtin_handlers.cpp
  top/command_line.cpp
  top/errors.cpp
  top/interactive.cpp
  top/load.cpp
  top/main.cpp
  top/portal_image.cpp
  top/portal_text_resume.cpp
  top/portal_text_save.cpp
  top/toplevel.cpp
)
list(TRANSFORM VESKER_SHARED_UNITS PREPEND ${PROJECT_SOURCE_DIR}/)
list(TRANSFORM VESKER_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)

# Extra switches for test-only builds (for example -DGC_STRESS=16).
set(VESKER_EXTRA_DEFINES "" CACHE STRING "Additional compile definitions (test builds only)")

function(vesker_compile_settings target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -fno-exceptions -fno-rtti)
endfunction()

add_library(vesker-shared OBJECT ${VESKER_SHARED_UNITS})
target_compile_definitions(vesker-shared PRIVATE VESKER_SHARED_UNIT=1 ${VESKER_EXTRA_DEFINES})
vesker_compile_settings(vesker-shared)

function(add_vesker_program name folder)
  add_executable(${name} ${VESKER_SOURCES} $<TARGET_OBJECTS:vesker-shared>)
  target_compile_definitions(${name} PRIVATE ${ARGN} ${VESKER_EXTRA_DEFINES})
  vesker_compile_settings(${name})
  target_link_libraries(${name} PRIVATE Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
endfunction()

add_vesker_program(vesker-full full CL_FULL=1 GC_NAIVE=1)
add_vesker_program(vesker-gc gc GC_NAIVE=1)
add_vesker_program(vesker-lite lite)
# Installation: the three programs into bin/, the manual page vesker(1) into
# share/man/man1, and vesker-full.1, vesker-gc.1 and vesker-lite.1 as links
# to it (made at install time, so that `cmake --install --prefix` holds); the
# language guide, the README it points to, and the examples into
# share/doc/vesker, where the manual page says they are.
include(GNUInstallDirs)
install(TARGETS vesker-full vesker-gc vesker-lite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/vesker.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/language.md ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vesker)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vesker/examples
        USE_SOURCE_PERMISSIONS)
foreach(program vesker-full vesker-gc vesker-lite)
  install(CODE "
    set(link \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/${program}.1\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${link} -> vesker.1\")
    file(CREATE_LINK vesker.1 \"\$ENV{DESTDIR}\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
endforeach()
