# fuzz_framesink_frame: browser frames of any geometry into the FrameSink
# capture source.
zivera_add_fuzzer(fuzz_framesink_frame
  SOURCES fuzz_framesink_frame.cc
  LIBS zivera_framesink_test_support
)
