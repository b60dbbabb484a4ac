# fuzz_mojo_validation: Mojo message headers, validators and deserialisers.
zivera_add_fuzzer(fuzz_mojo_validation
  SOURCES fuzz_mojo_validation.cc
  LIBS zivera_vnc_mojom zivera_mojo_test_mojom
)

# fuzz_mojo_channel: the channel's frame parser on bytes from the socket.
zivera_add_fuzzer(fuzz_mojo_channel
  SOURCES fuzz_mojo_channel.cc
  LIBS zivera_mojo
)
