// Copyright 2026 The ZiveraOS Authors
// Pings an NDK binder service of another process and prints its dump, as
// "dumpsys NAME" does on a device.

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 64 is the sysexits usage-error status, which main returns for any bad invocation.
constexpr char kUsage[] =
    "Usage: service_dump NAME [ARG...]\n"
    "\n"
    "Finds the NDK binder service NAME (\"<descriptor>/<instance>\", e.g.\n"
    "android.hardware.drm.IDrmFactory/widevine) in the service directory\n"
    "($HWSERVICE_DIR, default /run/hwservices), pings it and writes its dump,\n"
    "given the ARGs, to standard output.\n"
    "\n"
    "Exit status: 0 when the dump succeeded, 1 when the service is missing\n"
    "or fails, 64 on a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  // A missing NAME or a first argument starting with '-' counts as a usage request. Only --help
  // and -h ask for help, which goes to standard output with status 0; anything else goes to
  // standard error with 64.
  if (argc < 2 || argv[1][0] == '-') {
    const bool help = argc >= 2 && (strcmp(argv[1], "--help") == 0 ||
                                    strcmp(argv[1], "-h") == 0);
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 64;
  }
  const char* name = argv[1];
  // checkService looks NAME up without waiting for the service to start, so a null binder means it
  // is not registered now.
  ndk::SpAIBinder binder(AServiceManager_checkService(name));
  if (!binder) {
    fprintf(stderr, "service_dump: %s: no such service\n", name);
    return 1;
  }
  // Pinging first shows the remote process answers before a dump is asked of it.
  const binder_status_t ping = AIBinder_ping(binder.get());
  if (ping != STATUS_OK) {
    fprintf(stderr, "service_dump: %s: ping failed: %d\n", name, ping);
    return 1;
  }
  // Every argument after NAME is passed on unchanged; with none, the dump gets an empty list.
  std::vector<const char*> args(argv + 2, argv + argc);
  // The service writes straight to the descriptor, so flushing first keeps text already buffered
  // in stdout ahead of the dump.
  fflush(stdout);
  const binder_status_t dumped = AIBinder_dump(
      binder.get(), STDOUT_FILENO, args.data(), static_cast<uint32_t>(args.size()));
  if (dumped != STATUS_OK) {
    fprintf(stderr, "service_dump: %s: dump failed: %d\n", name, dumped);
    return 1;
  }
  return 0;
}
