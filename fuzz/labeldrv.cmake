# fuzz_labeldrv_options: print option strings through liblabeldrv.
if(TARGET labeldrv_static)
  zivera_add_fuzzer(fuzz_labeldrv_options SOURCES fuzz_labeldrv_options.cc
                    LIBS labeldrv_static)
endif()
