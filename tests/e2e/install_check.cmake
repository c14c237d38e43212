# The install tree as a desktop sees it: `cmake --install` of this build into
# a fresh prefix gives exactly the two programs, their desktop entries, their
# icons at every size and the example projects, and the installed programs run
# from there.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DPREFIX=<empty folder> -DVERSION=<x.y>
#         [-DVALIDATE=<desktop-file-validate>] -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
set(sizes 16 22 24 32 48 64 128 256)
set(programs "korvo-daemon|Korvo Daemon" "korvo-editor|Korvo Editor")

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("cmake --install failed (${rc}):\n${out}${err}")
endif()

set(expected "")
foreach(entry ${programs})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 title)
  list(APPEND expected bin/${program} share/applications/${program}.desktop
       share/icons/hicolor/scalable/apps/${program}.svg)

  # Runs from the prefix (--version starts nothing).
  execute_process(COMMAND "${PREFIX}/bin/${program}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE version)
  if(NOT rc EQUAL 0 OR NOT version STREQUAL "${title} ${VERSION}\n")
    fail("${program} --version gave ${rc}: '${version}'")
  endif()

  # The entry starts the program from PATH and names its icon.
  set(desktop "${PREFIX}/share/applications/${program}.desktop")
  file(STRINGS "${desktop}" lines)
  foreach(want "Name=${title}" "Exec=${program}" "Icon=${program}" "Type=Application")
    if(NOT want IN_LIST lines)
      fail("${desktop} has no line ${want}")
    endif()
  endforeach()
  if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${desktop}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      fail("desktop-file-validate ${desktop}:\n${out}${err}")
    endif()
  endif()

  # Each PNG is as large as the theme folder it lies in (IHDR width and height).
  foreach(size ${sizes})
    set(rel share/icons/hicolor/${size}x${size}/apps/${program}.png)
    list(APPEND expected ${rel})
    file(READ "${PREFIX}/${rel}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 magic)
    string(SUBSTRING "${header}" 32 16 dimensions)
    math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" hex_size "${hex_size}")
    string(LENGTH "${hex_size}" n)
    while(n LESS 8)
      string(PREPEND hex_size 0)
      math(EXPR n "${n} + 1")
    endwhile()
    string(TOLOWER "${hex_size}${hex_size}" want)
    if(NOT magic STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL want)
      fail("${rel} is not a ${size}x${size} PNG (${header})")
    endif()
  endforeach()
endforeach()

# The example projects, for the editor's file dialog.
file(GLOB examples RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/*.zrml")
if(NOT examples)
  fail("no examples found in ${SOURCE_DIR}/examples")
endif()
foreach(example ${examples})
  list(APPEND expected share/korvo/examples/${example})
endforeach()

# Nothing else: no libraries, tests or build files.
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  fail("installed files differ.\nfound:    ${found}\nexpected: ${expected}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
