zivera_add_benchmark(bench_encoder
  SOURCES bench_encoder.cc
  LIBS zivera_encoder zivera_encoder_test_support zivera_net zivera_testing
       zivera_test_picture
)
