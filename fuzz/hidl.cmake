# fuzz_hidl_parcel: transactions from other Android processes, parsed and
# read as the generated code of the bridge's interfaces reads them.
zivera_add_fuzzer(fuzz_hidl_parcel
  SOURCES fuzz_hidl_parcel.cc
  LIBS hostlink_bridge hostlink_videobridge
)
