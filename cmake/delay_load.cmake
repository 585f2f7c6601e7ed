# Delay-load import libraries for the Windows build. Windows looks for a DLL that is not on its
# known-DLL list in the program's own folder first (the player's Downloads folder on a first run,
# where a planted DLL would be loaded). Linked through these libraries, such a DLL is loaded on
# the first call into it instead of at start-up: after main has limited the DLL search to the
# system folder. mingw-w64's runtime supplies the loader (__delayLoadHelper2).
#
# qz_delay_load_libraries(OUT dll...) sets OUT to the libraries that replace the ordinary import
# libraries of the given DLLs (names without ".dll"). Each is made once, by dlltool, from the
# functions that the ordinary import library names.
find_program(QZ_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)

function(qz_delay_load_libraries out)
  set(folder "${CMAKE_BINARY_DIR}/delay-load")
  file(MAKE_DIRECTORY "${folder}")
  set(libraries)
  foreach(dll IN LISTS ARGN)
    set(library "${folder}/lib${dll}_delay.a")
    if(NOT EXISTS "${library}")
      find_library(QZ_IMPORT_${dll} NAMES ${dll} REQUIRED NO_CACHE)
      execute_process(COMMAND "${CMAKE_NM}" -g --defined-only "${QZ_IMPORT_${dll}}"
                      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX MATCHALL "__imp_[A-Za-z0-9_]+" imports "${symbols}")
      list(TRANSFORM imports REPLACE "^__imp_" "")
      list(REMOVE_DUPLICATES imports)
      list(JOIN imports "\n" exports)
      file(WRITE "${folder}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
      execute_process(COMMAND "${QZ_DLLTOOL}" --input-def "${folder}/${dll}.def"
                              --dllname "${dll}.dll" --output-delaylib "${library}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND libraries "${library}")
  endforeach()
  set(${out} "${libraries}" PARENT_SCOPE)
endfunction()
