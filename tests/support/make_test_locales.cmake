# Compiles the locales the tests take (tests/CMakeLists.txt) once per build tree, so no test
# process runs localedef itself. A locale localedef cannot make is left out: the test that asks
# for it then makes it itself and says why it cannot (tests/support/user_locales.h).
#   cmake -DLOCALES=<name,name...> -DFOLDER=<folder> -DSTAMP=<file> -P make_test_locales.cmake
find_program(LOCALEDEF localedef)
string(REPLACE "," ";" LOCALES "${LOCALES}")
# Only Ninja makes an output's folder before its command runs; localedef makes none either.
file(MAKE_DIRECTORY ${FOLDER})
foreach(name IN LISTS LOCALES)
  file(REMOVE_RECURSE ${FOLDER}/${name})
  string(FIND ${name} "." dot)
  if(dot EQUAL -1)
    set(source ${name})
    set(charmap UTF-8)
  else()
    string(SUBSTRING ${name} 0 ${dot} source)
    math(EXPR dot "${dot} + 1")
    string(SUBSTRING ${name} ${dot} -1 charmap)
  endif()
  if(LOCALEDEF)
    execute_process(COMMAND ${LOCALEDEF} -i ${source} -f ${charmap} ${FOLDER}/${name}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  else()
    set(result "no localedef")
  endif()
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE ${FOLDER}/${name})
  endif()
endforeach()
file(TOUCH ${STAMP})
