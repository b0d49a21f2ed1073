# Runs makensis so that an installer is at its path only when whole, and signed when the build signs: makensis writes
# it under a temporary name, where its finalize step signs it, and it moves to its path once makensis has succeeded.
# A failed build leaves no installer at either name, nor the one that an earlier build had put there.
#   cmake -DOUTPUT=<installer> -P make_installer.cmake -- <makensis command line, writing <installer>.partial>
if("${OUTPUT}" STREQUAL "")
  message(FATAL_ERROR "make_installer.cmake needs -DOUTPUT=")
endif()
set(command)
set(in_command OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(in_command)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(in_command ON)
  endif()
endforeach()

set(partial "${OUTPUT}.partial")
file(REMOVE "${OUTPUT}" "${partial}")
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "makensis failed (${status}): no installer was left at ${OUTPUT}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
