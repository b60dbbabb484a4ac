zivera_add_fuzzer(fuzz_vencrypt_handshake
  SOURCES fuzz_vencrypt_handshake.cc
  LIBS zivera_net
)
