# bench_mojo: a cross-process Mojo round trip against a raw Unix socket
# ping-pong, and 1 MiB through a shared buffer against the raw socket.
zivera_add_benchmark(bench_mojo
  SOURCES bench_mojo.cc
  LIBS zivera_mojo_test_mojom
)
target_compile_definitions(bench_mojo PRIVATE
  MOJO_TEST_CHILD_PATH="$<TARGET_FILE:mojo_test_child>")
add_dependencies(bench_mojo mojo_test_child)
