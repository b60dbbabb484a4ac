# fuzz_mojo_init_data: the bootstrap record read from the browser's bridge
# socket, with its descriptors.
zivera_add_fuzzer(fuzz_mojo_init_data
  SOURCES fuzz_mojo_init_data.cc
  LIBS arcbridge_policy
)
