# The device bench runs the editor with the device plug-in (its preview runtime and the control kinds).
target_link_libraries(${bench_target} PRIVATE korvo_editor_plugin)
