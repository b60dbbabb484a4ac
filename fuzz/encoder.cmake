# The extended-clipboard message parser of the RFB server.
zivera_add_fuzzer(fuzz_extended_clipboard
  SOURCES
    fuzz_extended_clipboard.cc
    ${CMAKE_SOURCE_DIR}/encoder/extended_clipboard.cc
  LIBS zivera_base z
)
