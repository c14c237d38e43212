# The editor bench runs the editor core with the preview runtime and the control kinds.
target_link_libraries(${bench_target} PRIVATE korvo_editor)
