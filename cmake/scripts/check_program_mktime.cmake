# Run after a program is linked: fails the build when the program's own mktime (the
# platform_program_mktime object) is where it must not be, or missing where it must be.
#   cmake -DNM=<nm> -DPROGRAM=<file> -DEXPECT=<ON|OFF> -P check_program_mktime.cmake
execute_process(COMMAND ${NM} --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(REGEX MATCH "\n[0-9a-fA-F]+ [TtWw] mktime\n" found "\n${symbols}\n")
if(EXPECT AND NOT found)
  message(FATAL_ERROR "${PROGRAM} lacks the program's own mktime (link platform_program_mktime)")
elseif(NOT EXPECT AND found)
  message(FATAL_ERROR "${PROGRAM} defines mktime: only the window program and the tests that need it "
                      "link platform_program_mktime")
endif()
