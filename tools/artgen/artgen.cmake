# The built-in images: every assets/art/<folder>/<name>.svg is rendered with
# rsvg-convert at 1x (the SVG's own size) and at 2x ("<name>@2x"; a file
# <name>@2x.svg, when present, is used for the twin instead), then embedded.
# KORVO_ART_CACHE names a folder that build trees share renderings through
# (tools/artgen/render.cmake); empty renders every image in every tree.
set(KORVO_ART_CACHE "" CACHE PATH "Folder of SVG renderings shared between build trees (empty: none)")
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_package(PNG REQUIRED)
add_executable(korvo_artgen ${CMAKE_CURRENT_LIST_DIR}/artgen.cpp)
target_link_libraries(korvo_artgen PRIVATE PNG::PNG)

# A renderer of another version may draw other pixels: its version is part of
# the key a shared rendering is kept under.
execute_process(COMMAND ${RSVG_CONVERT} --version OUTPUT_VARIABLE rsvg_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(MD5 rsvg_tag "${rsvg_version}")
set(render_script ${CMAKE_CURRENT_LIST_DIR}/render.cmake)
file(MAKE_DIRECTORY ${gen}/art ${gen}/art_batches)

# Images are rendered in batches of 24 SVGs, one build step each: a process
# start costs about 0.1 s here, so a step per image (and a tool per step) was
# most of the rendering time, while batches still render side by side.
file(GLOB_RECURSE svgs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/*.svg)
set(art_pairs "")
set(art_pngs "")
set(batch_jobs "")
set(batch_outs "")
set(batch_deps "")
set(batch_count 0)
set(batch 0)
function(korvo_art_batch)
  set(list ${gen}/art_batches/batch_${batch}.txt)
  string(REPLACE ";" "\n" lines "${batch_jobs}")
  file(GENERATE OUTPUT ${list} CONTENT "${lines}\n")
  add_custom_command(OUTPUT ${batch_outs}
    COMMAND ${CMAKE_COMMAND} -D RSVG=${RSVG_CONVERT} -D TAG=${rsvg_tag} -D CACHE=${KORVO_ART_CACHE}
            -D LIST=${list} -P ${render_script}
    DEPENDS ${batch_deps} ${list} ${render_script}
    COMMENT "Rendering built-in images, batch ${batch}")
endfunction()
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
  list(APPEND batch_jobs "1|${svg}|${png1}")
  list(APPEND batch_deps ${svg})
  if(EXISTS ${twin})
    list(APPEND batch_jobs "1|${twin}|${png2}")
    list(APPEND batch_deps ${twin})
  else()
    list(APPEND batch_jobs "2|${svg}|${png2}")
  endif()
  list(APPEND batch_outs ${png1} ${png2})
  list(APPEND art_pairs "${name}=${png1}" "${name}@2x=${png2}")
  list(APPEND art_pngs ${png1} ${png2})
  math(EXPR batch_count "${batch_count} + 1")
  if(batch_count EQUAL 24)
    korvo_art_batch()
    math(EXPR batch "${batch} + 1")
    set(batch_count 0)
    set(batch_jobs "")
    set(batch_outs "")
    set(batch_deps "")
  endif()
endforeach()
if(batch_count GREATER 0)
  korvo_art_batch()
endif()

add_custom_command(
  OUTPUT ${gen}/builtin_images.cpp
  COMMAND korvo_artgen ${gen}/builtin_images.cpp ${art_pairs}
  DEPENDS korvo_artgen ${art_pngs}
  COMMENT "Embedding the built-in images")
set(KORVO_ART_SOURCES ${gen}/builtin_images.cpp)
