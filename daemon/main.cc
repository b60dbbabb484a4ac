// Copyright 2026 The ZiveraOS Authors

#include "daemon/entry.h"

int main(int argc, char** argv) {
  return zivera::vnc::daemon::RunZiveraVncd(
      argc, argv, zivera::vnc::daemon::SelectorPlatform::System());
}
