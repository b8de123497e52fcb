cmake_minimum_required(VERSION 3.25)
# cmake -DFOLDER=<src folder> -DREL=<folder below src> -DALLOWED=<file> -DSTAMP=<file> -P check_includes.cmake
# Fails when a source of FOLDER includes a header of a folder whose library
# the folder's library does not link (ALLOWED lists the folders it may use),
# or, outside core, names std::thread or Qt's global thread pool.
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
# Threads are started in core only: its background helper (a bounded pool
# and named serial queues), SerialQueue and OwnedThread.
if(NOT REL MATCHES "^core(/|$)")
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "std::j?thread([^_A-Za-z0-9]|$)|QThreadPool::globalInstance")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${FOLDER} ${source})
      string(STRIP "${line}" line)
      string(APPEND faults "  ${REL}/${name}: ${line}\n")
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "The library of src/${REL} starts threads of its own:\n${faults}"
      "Use the background helper (core/background.h): its pool for short work, a named serial queue "
      "for work that blocks, OwnedThread (core/owned_thread.h) for a loop its owner joins.")
  endif()
endif()
file(TOUCH ${STAMP})
