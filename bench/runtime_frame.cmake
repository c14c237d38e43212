# The surface runtime is above the libraries every program links.
target_link_libraries(${bench_target} PRIVATE korvo_runtime)
# Lua 5.4 runs the same dataflow as the floor a frame is measured against (bench only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(${bench_target} PRIVATE PkgConfig::LUA)
