# The product libraries compile their files eight at a time as one unit (-DVEXA_UNITY_BATCH=8): the
# standard, wxWidgets and sanitizer code they share is then generated once per batch instead of once
# per file. Helpers local to one file therefore need names of their own within their library; a file
# whose names cannot merge says so with the source property SKIP_UNITY_BUILD_INCLUSION.
set(VEXA_UNITY_BATCH 8 CACHE STRING "Library files compiled together as one unit (0: each file alone)")
# vexa_unity_build(TARGET [BATCH]): the target's files BATCH at a time (default VEXA_UNITY_BATCH).
function(vexa_unity_build target)
  set(batch ${VEXA_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(batch GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A class of a source file with a member of that file's anonymous namespace is fine (a test
    # fixture is one); in a batch the file is an included one, where g++ takes it for a header's mistake.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# vexa_library(NAME DEPS dep...): a static library from every *.cpp in the calling folder
# (not its subfolders, so ui/ stays a target of its own). Headers are included as "folder/file.h".
function(vexa_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  vexa_unity_build(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
# vexa_check_program_mktime(TARGET ON|OFF): after each link, whether TARGET defines the program's own
# mktime (platform_program_mktime) is checked against what it should. Not where clang links its
# sanitizer runtime, which defines a mktime of its own, into every program.
function(vexa_check_program_mktime target expect)
  if(CMAKE_NM AND NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VEXA_SANITIZE OR VEXA_TSAN)))
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:${target}> -DEXPECT=${expect}
              -P ${PROJECT_SOURCE_DIR}/cmake/scripts/check_program_mktime.cmake
      VERBATIM)
  endif()
endfunction()
