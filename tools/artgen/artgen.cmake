# The built-in images: every assets/art/<folder>/<name>.svg is rendered with
# rsvg-convert at 1x (the SVG's own size) and at 2x ("<name>@2x"; a file
# <name>@2x.svg, when present, is used for the twin instead), then embedded.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_package(PNG REQUIRED)
add_executable(korvo_artgen ${CMAKE_CURRENT_LIST_DIR}/artgen.cpp)
target_link_libraries(korvo_artgen PRIVATE PNG::PNG)

file(GLOB_RECURSE svgs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/*.svg)
set(art_pairs "")
set(art_pngs "")
foreach(svg ${svgs})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/assets/art ${svg})
  string(REGEX REPLACE "\\.svg$" "" name ${rel})
  if(name MATCHES "@2x$")
    continue()
  endif()
  string(REPLACE "/" "__" flat ${name})
  set(png1 ${gen}/art/${flat}.png)
  set(png2 ${gen}/art/${flat}@2x.png)
  set(twin ${CMAKE_SOURCE_DIR}/assets/art/${name}@2x.svg)
  add_custom_command(OUTPUT ${png1}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/art
    COMMAND ${RSVG_CONVERT} -z 1 -o ${png1} ${svg}
    DEPENDS ${svg})
  if(EXISTS ${twin})
    add_custom_command(OUTPUT ${png2}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/art
      COMMAND ${RSVG_CONVERT} -z 1 -o ${png2} ${twin}
      DEPENDS ${twin})
  else()
    add_custom_command(OUTPUT ${png2}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/art
      COMMAND ${RSVG_CONVERT} -z 2 -o ${png2} ${svg}
      DEPENDS ${svg})
  endif()
  list(APPEND art_pairs "${name}=${png1}" "${name}@2x=${png2}")
  list(APPEND art_pngs ${png1} ${png2})
endforeach()

add_custom_command(
  OUTPUT ${gen}/builtin_images.cpp
  COMMAND korvo_artgen ${gen}/builtin_images.cpp ${art_pairs}
  DEPENDS korvo_artgen ${art_pngs}
  COMMENT "Embedding the built-in images")
set(KORVO_ART_SOURCES ${gen}/builtin_images.cpp)
