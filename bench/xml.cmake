# pugixml is the reference the XML reader is measured against (bench only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PUGI REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(${bench_target} PRIVATE PkgConfig::PUGI)
