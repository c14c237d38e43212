# The canvas engine lives with the control kinds.
target_link_libraries(${bench_target} PRIVATE korvo_controls korvo_runtime)
