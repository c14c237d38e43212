# The software device is compared with pixman on plain fills and blits.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(${bench_target} PRIVATE PkgConfig::PIXMAN)
