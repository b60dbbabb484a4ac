zivera_add_benchmark(bench_net
  SOURCES bench_net.cc
  LIBS zivera_net zivera_net_test_support zivera_testing
)
