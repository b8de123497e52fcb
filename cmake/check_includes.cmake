cmake_minimum_required(VERSION 3.25)
# cmake -DFOLDER=<src folder> -DREL=<folder below src> -DALLOWED=<file> -DSTAMP=<file> -P check_includes.cmake
# Fails when a source of FOLDER includes a header of a folder whose library
# the folder's library does not link (ALLOWED lists the folders it may use).
file(STRINGS ${ALLOWED} allowed)
file(GLOB sources ${FOLDER}/*.h ${FOLDER}/*.cpp ${FOLDER}/*.c)
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
    get_filename_component(folder ${header} DIRECTORY)
    if(NOT folder IN_LIST allowed)
      file(RELATIVE_PATH name ${FOLDER} ${source})
      string(APPEND faults "  ${REL}/${name}: #include \"${header}\" (${folder} is not linked)\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "The library of src/${REL} includes headers of libraries it does not link:\n${faults}"
    "Link the library that holds the header, or reach it through an interface of this layer.")
endif()
file(TOUCH ${STAMP})
