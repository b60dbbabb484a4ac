# bench_capture: EGL readback of a 1920x1080 scanout against glReadPixels of
# the same texture alone.
if(TARGET zivera_fake_display)
  zivera_add_benchmark(bench_capture
    SOURCES bench_capture.cc
    LIBS zivera_capture zivera_fake_display
  )
endif()
