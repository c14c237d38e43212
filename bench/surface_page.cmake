# The surface page needs the runtime and the control kinds.
target_link_libraries(${bench_target} PRIVATE korvo_controls korvo_runtime)
