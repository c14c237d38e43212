# The whole editor (with the device plug-in) runs inside the idle bench.
target_link_libraries(${bench_target} PRIVATE korvo_editor_plugin)
