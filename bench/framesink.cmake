# bench_framesink: browser frames through FrameSinkCaptureSource into a
# framebuffer against a memcpy of the same frame, with fresh and pooled
# buffers.
zivera_add_benchmark(bench_framesink
  SOURCES bench_framesink.cc
  LIBS zivera_framesink_test_support
)
