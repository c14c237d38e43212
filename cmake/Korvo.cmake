# korvo_library(<name> DEPS <libs...>): a static library from every .cpp below
# the current folder. Sources are globbed so that adding a file needs no edit here.
function(korvo_library name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${K_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${K_DEPS})
  endif()
endfunction()

# korvo_tests(<folder> LIBS <libs...>): the suites of tests/<folder>.
#   *_test.cpp       -> korvo_tests_<folder>      label unit (headless)
#   *_mt_test.cpp    -> korvo_tests_<folder>_mt   label threads (also run under TSan)
#   x11/*_test.cpp   -> korvo_tests_<folder>_x11  label x11 (needs a display)
#   gl/*_test.cpp    -> korvo_tests_<folder>_gl   label gl
#   e2e/*_test.cpp   -> korvo_tests_<folder>_e2e  label e2e
function(korvo_tests folder)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB all_unit CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB mt CONFIGURE_DEPENDS ${dir}/*_mt_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  set(unit ${all_unit})
  if(mt)
    list(REMOVE_ITEM unit ${mt})
  endif()
  foreach(kind unit mt x11 gl e2e)
    if(kind STREQUAL "unit")
      set(files ${unit})
      set(suffix "")
      set(labels unit)
      set(env "KORVO_HEADLESS=1")
    elseif(kind STREQUAL "mt")
      set(files ${mt})
      set(suffix "_mt")
      set(labels threads)
      set(env "KORVO_HEADLESS=1")
    else()
      file(GLOB files CONFIGURE_DEPENDS ${dir}/${kind}/*_test.cpp)
      set(suffix "_${kind}")
      set(labels ${kind})
      # Real displays and GL drivers keep caches until exit that leak checking
      # reports with unsymbolised stacks; our own code is leak-checked headless.
      if(kind STREQUAL "e2e")
        set(env "")
      else()
        set(env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
      endif()
    endif()
    if(files)
      set(exe korvo_tests_${folder}${suffix})
      add_executable(${exe} ${files} ${support})
      target_link_libraries(${exe} PRIVATE ${K_LIBS} korvo_test_support GTest::gtest GTest::gmock GTest::gtest_main)
      target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
      # Tests that read the source tree find it here (__FILE__ may be relative under ccache).
      target_compile_definitions(${exe} PRIVATE KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
      # One display and one real pointer: x11 tests never run side by side.
      set(lock "")
      if(kind STREQUAL "x11")
        set(lock x11_display)
      endif()
      korvo_test_suites(${exe} PREFIX ${folder}${suffix} LABELS "${labels}" ENV "${env}" LOCK "${lock}")
      if(kind STREQUAL "mt")
        set_property(GLOBAL APPEND PROPERTY KORVO_THREAD_TESTS ${exe})
      endif()
    endif()
  endforeach()
endfunction()

# korvo_test_suites(<exe> PREFIX <p> LABELS <l> ENV <e> LOCK <lock>): once <exe>
# is linked, one CTest test per GoogleTest suite, named <p>/<suite>
# (cmake/KorvoSuites.cmake says why a suite and not a test).
function(korvo_test_suites exe)
  cmake_parse_arguments(K "" "PREFIX;LABELS;ENV;LOCK" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${exe}> -D OUT=${out} -D PREFIX=${K_PREFIX}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D LABELS=${K_LABELS} -D ENV=${K_ENV}
            -D LOCK=${K_LOCK} -D TIMEOUT=60 -D RESULTS=${CMAKE_BINARY_DIR}/gtest-results
            -D COSTS=${CMAKE_SOURCE_DIR}/tests/test_costs.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/KorvoSuites.cmake
    BYPRODUCTS ${out}
    VERBATIM)
  # A change to the listing script or the costs lists the suites again.
  set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/KorvoSuites.cmake
                                                          ${CMAKE_SOURCE_DIR}/tests/test_costs.txt)
  # A program not built yet shows as one failing test rather than none.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [==[${out}]==])\n"
    "  include([==[${out}]==])\n"
    "else()\n"
    "  add_test([==[${exe}_NOT_BUILT]==] [==[${exe}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
