# Renders a batch of SVGs to PNG with rsvg-convert, through a folder of earlier
# renderings keyed by the SVG's bytes, the zoom and the renderer's version. The
# test script builds the same images in four trees, and a rsvg-convert start
# costs about 0.1 s here: over some 600 images that was minutes of a CI run.
#
# Inputs (-D): RSVG, TAG (names the renderer's version), LIST (a file of lines
# "<zoom>|<svg>|<png>"), CACHE (a folder, or empty for no cache).
file(STRINGS "${LIST}" jobs)
if(CACHE)
  file(MAKE_DIRECTORY "${CACHE}")
endif()
foreach(job IN LISTS jobs)
  string(REPLACE "|" ";" job "${job}")
  list(GET job 0 zoom)
  list(GET job 1 svg)
  list(GET job 2 out)
  if(CACHE)
    file(SHA256 "${svg}" key)
    set(kept "${CACHE}/${key}-z${zoom}-${TAG}.png")
    if(EXISTS "${kept}")
      file(COPY_FILE "${kept}" "${out}")
      continue()
    endif()
  endif()
  execute_process(COMMAND "${RSVG}" -z ${zoom} -o "${out}" "${svg}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${out}")
    message(FATAL_ERROR "rsvg-convert failed on ${svg} (${rc})")
  endif()
  if(CACHE)
    # Under a name of its own first, so a tree rendering the same image beside
    # this one never copies a half-written file.
    string(RANDOM LENGTH 12 tag)
    file(COPY_FILE "${out}" "${kept}.${tag}")
    file(RENAME "${kept}.${tag}" "${kept}")
  endif()
endforeach()
