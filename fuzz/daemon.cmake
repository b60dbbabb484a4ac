zivera_add_fuzzer(fuzz_list_displays
  SOURCES fuzz_list_displays.cc
  LIBS zivera_daemon_json zivera_testing_json
)
