# The surface runtime is above the libraries every program links.
target_link_libraries(${bench_target} PRIVATE korvo_runtime)
