# Small build helpers shared by the subsystems.

# kelo_platform_sources(<out-var> <dir>): every .cpp in <dir> except the backends of the other
# platform: <name>_win32.cpp is Windows only, <name>_posix.cpp everything else.
function(kelo_platform_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(_keep)
  foreach(f IN LISTS _all)
    if(WIN32 AND f MATCHES "_posix\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND f MATCHES "_win32\\.cpp$")
      continue()
    endif()
    list(APPEND _keep ${f})
  endforeach()
  set(${out} ${_keep} PARENT_SCOPE)
endfunction()

# Windows test programs run under Wine through scripts/wine-run, each in a prefix of its own copied
# from the build's template of its locale (made once by wine-run --prepare).
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run --prefix ${CMAKE_BINARY_DIR}/wine)
endif()

# kelo_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest program, one CTest entry.
# On Windows the entry runs twice under Wine: in the default code page and in code page 936; the
# tests that need code page 936 (named so) are the second run's alone.
function(kelo_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-*CodePage936*)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8" LABELS "wine;${T_LABELS}" TIMEOUT 600)
    add_test(NAME ${name}.cp936 COMMAND ${name})
    set_tests_properties(${name}.cp936 PROPERTIES ENVIRONMENT "LC_ALL=zh_CN.UTF-8" LABELS "wine;cp936;${T_LABELS}" TIMEOUT 600)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "native;${T_LABELS}" TIMEOUT 600)
  endif()
endfunction()

# The compiler's runtime DLLs (C++ library, unwinder, threads) that Windows binaries import; they
# are copied beside the binaries, where Windows looks for a program's DLLs first.
set(KELO_RUNTIME_DLLS "")
if(WIN32)
  foreach(_dll libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_path}" AND EXISTS "${_path}")
      file(COPY ${_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
      list(APPEND KELO_RUNTIME_DLLS ${_dll})
    endif()
  endforeach()
endif()

# kelo_static_runtime(<target>): links the compiler runtime into the binary itself, for a binary
# that foreign programs call only through C slots: it then imports system DLLs alone.
function(kelo_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# The Windows deliverables may import only DLLs that Windows ships, each other, and (unless they
# link it statically) the compiler's runtime DLLs.
set_property(GLOBAL PROPERTY KELO_SHIPPED_BINARIES "")
set_property(GLOBAL PROPERTY KELO_SHIPPED_STATIC_BINARIES "")
set_property(GLOBAL PROPERTY KELO_SHIPPED_XP_BINARIES "")
# LOADS_ON_XP: a binary that links the runtime statically and must load on Windows XP / Server
# 2003, whose imports are also checked against the functions Windows added after XP SP3.
function(kelo_shipped target)
  cmake_parse_arguments(S "STATIC_RUNTIME;LOADS_ON_XP" "" "" ${ARGN})
  if(S_LOADS_ON_XP)
    kelo_static_runtime(${target})
    set_property(GLOBAL APPEND PROPERTY KELO_SHIPPED_XP_BINARIES ${target})
  elseif(S_STATIC_RUNTIME)
    kelo_static_runtime(${target})
    set_property(GLOBAL APPEND PROPERTY KELO_SHIPPED_STATIC_BINARIES ${target})
  else()
    set_property(GLOBAL APPEND PROPERTY KELO_SHIPPED_BINARIES ${target})
  endif()
endfunction()

# A shipped shared library that exports only what its header marks (build_define set while it is
# built), named <target>.dll on Windows.
function(kelo_shipped_library target build_define)
  target_compile_definitions(${target} PRIVATE ${build_define})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  else()
    # What a static library linked in brings stays inside; only the library's own API is exported.
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
    # Nothing is meant to replace the library's exported functions from outside, so its own calls
    # to them may go straight to them (and be inlined) instead of through the symbol table.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    endif()
  endif()
  kelo_shipped(${target})
endfunction()

# kelo_add_export_check(<test> <target> <export>... [LABELS ...]): the DLL's export table names the
# library <target>.dll (as it is named on disk) and holds exactly these exports.
function(kelo_add_export_check test target)
  cmake_parse_arguments(E "" "" "LABELS" ${ARGN})
  add_test(NAME ${test}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}>
                   $<TARGET_FILE_NAME:${target}> ${E_UNPARSED_ARGUMENTS})
  set_tests_properties(${test} PROPERTIES LABELS "static;${E_LABELS}")
endfunction()

function(kelo_add_import_check)
  get_property(_shared GLOBAL PROPERTY KELO_SHIPPED_BINARIES)
  get_property(_static GLOBAL PROPERTY KELO_SHIPPED_STATIC_BINARIES)
  get_property(_xp GLOBAL PROPERTY KELO_SHIPPED_XP_BINARIES)
  set(_args)
  string(JOIN "," _runtime ${KELO_RUNTIME_DLLS})
  if(_shared)
    list(APPEND _args --allow=${_runtime})
    foreach(t IN LISTS _shared)
      list(APPEND _args $<TARGET_FILE:${t}>)
    endforeach()
  endif()
  if(_static)
    list(APPEND _args --allow=)
    foreach(t IN LISTS _static)
      list(APPEND _args $<TARGET_FILE:${t}>)
    endforeach()
  endif()
  if(_xp)
    list(APPEND _args --allow= --not-after-xp=${CMAKE_SOURCE_DIR}/scripts/after-xp-functions.txt)
    foreach(t IN LISTS _xp)
      list(APPEND _args $<TARGET_FILE:${t}>)
    endforeach()
  endif()
  if(_args)
    add_test(NAME windows_imports
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-imports ${CMAKE_OBJDUMP} ${_args})
    set_tests_properties(windows_imports PROPERTIES LABELS "static")
  endif()
endfunction()
