# Adds every folder below ROOT that holds a CMakeLists.txt, in a stable order.
function(nimbar_add_leaf_folders root)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    file(RELATIVE_PATH rel ${root} ${dir})
    set(skip FALSE)
    foreach(ex IN LISTS ARG_EXCLUDE)
      if(rel STREQUAL ex OR rel MATCHES "^${ex}/")
        set(skip TRUE)
      endif()
    endforeach()
    if(NOT skip)
      add_subdirectory(${dir})
      if(root STREQUAL "${CMAKE_SOURCE_DIR}/src")
        set_property(GLOBAL APPEND PROPERTY NIMBAR_SRC_FOLDERS ${dir})
      endif()
    endif()
  endforeach()
endfunction()

# nimbar_add_test(<name> LABEL <unit|integration|ui|realclient> [GUI]
#                 SOURCES ... LIBS ... [TIMEOUT seconds])
# Builds one GoogleTest binary and registers its cases with ctest.
function(nimbar_add_test name)
  cmake_parse_arguments(ARG "GUI" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A sanitizer build runs several times slower; the on-screen tests, which
  # drive the real application through the accessibility bus, need the time.
  if(NIMBAR_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE nimbar_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE nimbar_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} nimbar_test_support GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    NIMBAR_BINARY_DIR="${CMAKE_BINARY_DIR}"
    NIMBAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${lock})
endfunction()

# nimbar_add_folder_tests(LIBS ... [GUI] [TIMEOUT s] [RESOURCE_LOCK name LOCKED regex])
# One test binary per *_test.cpp file in the calling folder, named after the
# file. The label follows the file name: *_integration_test.cpp is
# "integration", *_ui_test.cpp is "ui", *_realclient_test.cpp is
# "realclient", *_stress_test.cpp is "stress" (long on-screen runs, 300 s
# unless TIMEOUT says otherwise), every other *_test.cpp is "unit". Shared helpers in the
# folder (*.cpp not ending in _test.cpp) form one library each binary links.
function(nimbar_add_folder_tests)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT;RESOURCE_LOCK;LOCKED" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(helpers ${all_sources})
  if(tests)
    list(REMOVE_ITEM helpers ${tests})
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  # The folder's helpers are compiled once, into a library every test links.
  set(helper_lib)
  if(helpers)
    set(helper_lib ${prefix}_test_helpers)
    add_library(${helper_lib} STATIC ${helpers})
    target_link_libraries(${helper_lib} PUBLIC ${ARG_LIBS} nimbar_test_support GTest::gmock)
    target_include_directories(${helper_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${helper_lib} PUBLIC
      NIMBAR_BINARY_DIR="${CMAKE_BINARY_DIR}"
      NIMBAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
  foreach(test_file IN LISTS tests)
    get_filename_component(stem ${test_file} NAME_WE)
    set(label unit)
    if(stem MATCHES "_integration_test$")
      set(label integration)
    elseif(stem MATCHES "_ui_test$")
      set(label ui)
    elseif(stem MATCHES "_realclient_test$")
      set(label realclient)
    elseif(stem MATCHES "_stress_test$")
      set(label stress)
    endif()
    set(gui)
    if(ARG_GUI OR label STREQUAL "ui")
      set(gui GUI)
    endif()
    set(timeout ${ARG_TIMEOUT})
    if(NOT timeout AND label STREQUAL "stress")
      set(timeout 300)
    elseif(NOT timeout)
      set(timeout 120)
    endif()
    # Tests whose file name matches LOCKED never run at the same time as
    # each other (ctest RESOURCE_LOCK).
    set(lock)
    if(ARG_RESOURCE_LOCK AND stem MATCHES "${ARG_LOCKED}")
      set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    nimbar_add_test(${prefix}_${stem} LABEL ${label} ${gui} TIMEOUT ${timeout} ${lock}
      SOURCES ${test_file} LIBS ${helper_lib} ${ARG_LIBS})
  endforeach()
endfunction()

# The libraries built from src/, with their folders below src/.
function(nimbar_src_libraries out)
  set(found "")
  get_property(dirs GLOBAL PROPERTY NIMBAR_SRC_FOLDERS)
  foreach(dir IN LISTS dirs)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
        list(APPEND found ${target})
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Each library under src/ compiles its sources in batches of eight, one
# translation unit per batch, which cuts a fresh build's compile time by
# about two thirds. A source that cannot share a unit (one that includes its
# own .moc file) sets SKIP_UNITY_BUILD_INCLUSION in its folder's list.
function(nimbar_unity_builds)
  nimbar_src_libraries(libraries)
  foreach(target IN LISTS libraries)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endforeach()
endfunction()

# The files a release ships, written to bin/nimbar-release-files.txt one a
# line for scripts/package-release: the given programs and every shared
# library built from src/, named by the build so none can ship missing.
function(nimbar_release_files)
  set(files "")
  foreach(program IN LISTS ARGN)
    list(APPEND files "$<TARGET_FILE_NAME:${program}>")
  endforeach()
  nimbar_src_libraries(libraries)
  foreach(target IN LISTS libraries)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      list(APPEND files "$<TARGET_FILE_NAME:${target}>")
    endif()
  endforeach()
  list(JOIN files "\n" lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bin/nimbar-release-files.txt CONTENT "${lines}\n")
endfunction()

# The folder below src/ a target is built from, or empty.
function(nimbar_target_folder target out)
  set(folder "")
  if(TARGET ${target})
    get_target_property(imported ${target} IMPORTED)
    if(NOT imported)
      get_target_property(dir ${target} SOURCE_DIR)
      if(dir MATCHES "^${CMAKE_SOURCE_DIR}/src/")
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${dir})
      endif()
    endif()
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# The folders whose headers `target` may include: its own and those of every
# library it links, directly or through what those link.
function(nimbar_linked_folders target out)
  set(seen "")
  set(queue ${target})
  set(folders "")
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    nimbar_target_folder(${current} folder)
    if(folder)
      list(APPEND folders ${folder})
    endif()
    get_target_property(imported ${current} IMPORTED)
    set(links "")
    if(NOT imported)
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      if(TARGET ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Layers held by the build: before a library under src/ compiles, a check
# reads the quoted includes of its folder and fails the build when one names
# a header of a folder whose library it does not link. New folders are
# checked without doing anything.
function(nimbar_check_layers)
  nimbar_src_libraries(libraries)
  foreach(target IN LISTS libraries)
    # An object library is checked through the library that takes its objects.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    nimbar_target_folder(${target} folder)
    nimbar_linked_folders(${target} allowed)
    get_target_property(dir ${target} SOURCE_DIR)
    string(REPLACE ";" "\n" allowed_text "${allowed}")
    set(allowed_file ${CMAKE_BINARY_DIR}/layers/${target}.allowed)
    file(CONFIGURE OUTPUT ${allowed_file} CONTENT "${allowed_text}\n")
    set(stamp ${CMAKE_BINARY_DIR}/layers/${target}.checked)
    file(GLOB checked CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp ${dir}/*.c)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DFOLDER=${dir} -DREL=${folder} -DALLOWED=${allowed_file} -DSTAMP=${stamp}
              -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
      DEPENDS ${checked} ${allowed_file} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
      COMMENT "Checking the includes of src/${folder}" VERBATIM)
    add_custom_target(${target}_layers DEPENDS ${stamp})
    add_dependencies(${target} ${target}_layers)
  endforeach()
endfunction()

# Include roots held by the build: each library under src/ shows the
# libraries that link it the headers of its own folder only. Its root,
# build/include/<folder with "_" for "/">/, holds a symbolic link to each
# header of the folder at its path below src/ (build/include/agents_hub/
# agents/hub/agent_hub.h -> src/agents/hub/agent_hub.h) and is the library's
# PUBLIC include directory, so its own sources see it too. src/ itself is
# no include root (one a folder still names is dropped here), so including
# a header of a library not linked does not compile.
function(nimbar_folder_include_root folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  set(wanted "")
  foreach(header IN LISTS headers)
    get_filename_component(file ${header} NAME)
    set(link ${root}/${folder}/${file})
    list(APPEND wanted ${link})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} target)
      if(target STREQUAL header)
        continue()
      endif()
      file(REMOVE ${link})
    endif()
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${header} ${link} SYMBOLIC)
  endforeach()
  # A header removed from the folder leaves no link behind.
  file(GLOB_RECURSE present LIST_DIRECTORIES false ${root}/*)
  foreach(link IN LISTS present)
    if(NOT link IN_LIST wanted)
      file(REMOVE ${link})
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(nimbar_include_roots)
  nimbar_src_libraries(libraries)
  foreach(target IN LISTS libraries)
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(dirs ${target} ${property})
      if(dirs)
        list(REMOVE_ITEM dirs ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/)
        set_property(TARGET ${target} PROPERTY ${property} ${dirs})
      endif()
    endforeach()
    nimbar_target_folder(${target} folder)
    nimbar_folder_include_root(${folder} root)
    target_include_directories(${target} PUBLIC ${root})
  endforeach()
endfunction()

# The targets on the link line of `target`: what it links and, through each
# of those, what their link interfaces add (a static library's private
# links too). Imported targets are not followed.
function(nimbar_link_line target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  while(queue)
    list(POP_FRONT queue current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND queue ${interface})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# One process, one copy of each process-wide object: before `program`
# links, a check reads the symbol tables of the static libraries linked
# into more than one of its parts (the program and each shared library of
# ours it loads) and fails the build when one of them holds state
# (cmake/check_one_copy.cmake).
function(nimbar_check_one_copy program)
  set(units ${program})
  set(pending ${program})
  set(statics "")
  while(pending)
    list(POP_FRONT pending unit)
    nimbar_link_line(${unit} line)
    foreach(library IN LISTS line)
      get_target_property(imported ${library} IMPORTED)
      get_target_property(type ${library} TYPE)
      if(imported)
        continue()
      elseif(type STREQUAL "SHARED_LIBRARY" AND NOT library IN_LIST units)
        list(APPEND units ${library})
        list(APPEND pending ${library})
      elseif(type STREQUAL "STATIC_LIBRARY")
        list(APPEND statics ${library})
      endif()
    endforeach()
  endwhile()
  # A library listed more than once is linked into more than one part.
  set(shared_statics "")
  set(once "")
  foreach(library IN LISTS statics)
    if(library IN_LIST once)
      list(APPEND shared_statics ${library})
    else()
      list(APPEND once ${library})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES shared_statics)
  set(archives "")
  foreach(library IN LISTS shared_statics)
    list(APPEND archives "$<TARGET_FILE:${library}>")
  endforeach()
  list(JOIN archives "|" archives)
  list(JOIN units ", " unit_names)
  find_program(NIMBAR_CXXFILT c++filt)
  set(stamp ${CMAKE_BINARY_DIR}/layers/${program}.one_copy)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DCXXFILT=${NIMBAR_CXXFILT} -DARCHIVES=${archives}
            "-DUNITS=${unit_names}" -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_one_copy.cmake
    DEPENDS ${shared_statics} ${CMAKE_SOURCE_DIR}/cmake/check_one_copy.cmake
    COMMENT "Checking that ${program} holds one copy of each process-wide object" VERBATIM)
  add_custom_target(${program}_one_copy DEPENDS ${stamp})
  add_dependencies(${program} ${program}_one_copy)
endfunction()
