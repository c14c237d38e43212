# Lua 5.4 is the reference the script engine is measured against (bench only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(${bench_target} PRIVATE PkgConfig::LUA)
