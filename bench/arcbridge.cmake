# bench_arcbridge: round trips on an instance pipe relayed by arcbridge-hal
# against a pipe straight to the stand-in browser; a whole bootstrap against
# a bare HIDL ping.
zivera_add_benchmark(bench_arcbridge
  SOURCES bench_arcbridge.cc
  LIBS libbridgesupport arcbridge_policy zivera_testing_android libarcbridge
       hostlink_bridge
)
target_compile_definitions(bench_arcbridge PRIVATE
  ARCBRIDGE_HAL_PATH="$<TARGET_FILE:arcbridge-hal>"
  FAKE_ARC_HOST_PATH="$<TARGET_FILE:fake_arc_host>"
  ARCBRIDGE_HAL_MANIFEST_PATH="${CMAKE_SOURCE_DIR}/packaging/android/arcbridge-hal-manifest.xml")
add_dependencies(bench_arcbridge arcbridge-hal fake_arc_host)
