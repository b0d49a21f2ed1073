# Import libraries whose DLL is loaded at its first call rather than when the program starts. The program then
# chooses where DLLs come from (the system folder only) before any of these is looked for, so a file of the same
# name beside the program cannot stand in for it. Made with dlltool from the toolchain's own import library.
#   ruvelta_delay_loaded(<variable> <library>...): <variable> = the delay-loading import libraries, to link.
function(ruvelta_delay_loaded variable)
  find_program(RUVELTA_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  set(folder ${CMAKE_BINARY_DIR}/delay_loaded)
  file(MAKE_DIRECTORY ${folder})
  set(libraries)
  foreach(name IN LISTS ARGN)
    set(output ${folder}/lib${name}_delay.a)
    if(NOT EXISTS ${output})
      find_library(import_library_${name} ${name} REQUIRED)
      set(import_library ${import_library_${name}})
      execute_process(COMMAND ${RUVELTA_DLLTOOL} --identify ${import_library} OUTPUT_VARIABLE dll
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${import_library} OUTPUT_VARIABLE symbols
                      ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
      list(TRANSFORM imports REPLACE " I __imp_" "")
      list(REMOVE_DUPLICATES imports)
      list(JOIN imports "\n" exports)
      file(WRITE ${folder}/${name}.def "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
      execute_process(COMMAND ${RUVELTA_DLLTOOL} -d ${folder}/${name}.def -D ${dll} -y ${output}
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND libraries ${output})
  endforeach()
  set(${variable} ${libraries} PARENT_SCOPE)
endfunction()
