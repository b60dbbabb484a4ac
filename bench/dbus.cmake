# bench_dbus: a blocking call through dbus::ObjectProxy against bare sd-bus.
zivera_add_benchmark(bench_dbus
  SOURCES bench_dbus.cc
  LIBS zivera_dbus zivera_testing
)
