# The whole daemon program runs inside the idle bench.
target_link_libraries(${bench_target} PRIVATE korvo_daemon_app)
