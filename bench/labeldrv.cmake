# bench_labeldrv: a 4x6 inch label through liblabeldrv against bare libpng.
if(TARGET labeldrv)
  pkg_check_modules(BENCH_LIBPNG REQUIRED IMPORTED_TARGET libpng)
  zivera_add_benchmark(bench_labeldrv SOURCES bench_labeldrv.cc
                       LIBS labeldrv PkgConfig::BENCH_LIBPNG)
endif()
