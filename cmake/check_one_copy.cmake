cmake_minimum_required(VERSION 3.25)
# cmake -DOBJDUMP=<objdump> [-DCXXFILT=<c++filt>] -DARCHIVES=<a|b|...> -DUNITS=<text> -DSTAMP=<file> -P check_one_copy.cmake
# ARCHIVES are static libraries linked into more than one of UNITS (the
# program and the shared libraries it loads). Each gets its own copy of
# what such a library keeps in writable memory, so the process would hold
# two notifiers, two registries, two installed callbacks. Fails when one of
# them defines a variable of ours there (a global, a static member or a
# function's static); read-only tables and the toolkit's own
# per-library type records are no state.
string(REPLACE "|" ";" ARCHIVES "${ARCHIVES}")
set(faults "")
foreach(archive IN LISTS ARCHIVES)
  # Mangled names: they hold no character a CMake list treats specially.
  execute_process(COMMAND ${OBJDUMP} -t ${archive}
    OUTPUT_VARIABLE table RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "Cannot read the symbol table of ${archive}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(names "")
  foreach(line IN LISTS lines)
    # "<value> <flags> <section>\t<size> <name>": objects in .bss, .data
    # (not .data.rel.ro) or thread-local sections, named in our namespace
    # (a variable, a static member, a function's static).
    if(line MATCHES "^[0-9a-f]+ ......O \\.data\\.rel\\.ro")
      continue()
    endif()
    if(line MATCHES "^[0-9a-f]+ ......O (\\.bss|\\.data|\\.tbss|\\.tdata)[^\t ]*\t[0-9a-f]+ +(\\.hidden +)?(_ZZ?N6nimbar[^ ]*)$")
      list(APPEND names "${CMAKE_MATCH_3}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  if(names)
    list(JOIN names "\n" shown)
    if(CXXFILT)
      execute_process(COMMAND ${CXXFILT} ${names} OUTPUT_VARIABLE shown ERROR_QUIET)
    endif()
    string(STRIP "${shown}" shown)
    string(REPLACE "\n" "\n    " shown "${shown}")
    get_filename_component(library ${archive} NAME)
    string(APPEND faults "  ${library}:\n    ${shown}\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "Static libraries linked into more than one of ${UNITS} hold process-wide state, "
    "which would exist once in each:\n${faults}"
    "Make the library shared (as nimbar_core is), or keep it out of one of them.")
endif()
file(TOUCH ${STAMP})
