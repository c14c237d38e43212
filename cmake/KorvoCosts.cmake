# korvo_cost_of(<table> <test name> <out var>): the seconds tests/test_costs.txt
# gives a test, or empty. ctest -j starts the costliest tests first; a fresh
# tree has no timings of its own, and without this table it would start the
# long whole-program groups last, leaving one core to finish them alone.
# Used at configure time (tests/e2e) and by the suite listing (KorvoSuites.cmake).
function(korvo_cost_of table name out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS "${table}")
    return()
  endif()
  file(STRINGS "${table}" lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) +([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL name)
      set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
