# bench_capture: EGL readback of a 1920x1080 scanout against a plain import,
# draw and glReadPixels of the same framebuffer.
if(TARGET zivera_fake_display)
  zivera_add_benchmark(bench_capture
    SOURCES bench_capture.cc
    LIBS zivera_capture zivera_fake_display
  )
endif()
