// vnc_snapshot: connects to a VNC server as an ordinary viewer would (VeNCrypt
// with TLS and a password, or VNC authentication, or none), waits for the
// whole screen to arrive and saves it as a PNG. Used by the demo and by
// people checking a server from a shell.

#include <png.h>
#include <rfb/rfbclient.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kUsage[] =
    "Usage: vnc_snapshot --host=HOST --out=FILE.png [options]\n"
    "\n"
    "Connects to a VNC server, receives the whole screen and writes it to a PNG.\n"
    "\n"
    "Options:\n"
    "  --host=HOST        server address (required)\n"
    "  --port=PORT        server port (default 5900)\n"
    "  --out=FILE         PNG file to write (required)\n"
    "  --ca=FILE          PEM certificate to trust for VeNCrypt/TLS; without it\n"
    "                     the server certificate is not checked\n"
    "  --user=NAME        user name for VeNCrypt Plain (default \"vnc\")\n"
    "  --updates=N        wait for N framebuffer updates before saving (default 2)\n"
    "  --help             this text\n"
    "\n"
    "The password is read from the environment variable VNC_PASSWORD.\n";

// The defaults here are what an option left off the command line keeps.
struct Options {
  std::string host;
  int port = 5900;
  std::string out;
  std::string ca;
  std::string user = "vnc";
  int updates = 2;
};

// These are globals because the libvncclient callbacks below receive only the rfbClient, so they
// reach the password, options and update count through them.
std::string g_password;
Options g_options;
// FinishedUpdate raises this count, and main's wait loop compares it against g_options.updates.
int g_updates_seen = 0;

// Matches `name` as a prefix of `arg` and returns the rest: "--port=5901" with "--port=" yields
// "5901". "--host=" alone yields an empty value, which the required-option check later rejects.
bool TakeValue(std::string_view arg, std::string_view name, std::string* value) {
  if (arg.substr(0, name.size()) != name)
    return false;
  *value = std::string(arg.substr(name.size()));
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (TakeValue(arg, "--host=", &value)) {
      options->host = value;
    } else if (TakeValue(arg, "--port=", &value)) {
      // atoi gives 0 for text that is not a number, so "--port=abc" falls below 1 and is rejected.
      options->port = std::atoi(value.c_str());
      if (options->port < 1 || options->port > 65535) {
        std::fprintf(stderr, "vnc_snapshot: invalid --port=%s\n", value.c_str());
        return false;
      }
    } else if (TakeValue(arg, "--out=", &value)) {
      options->out = value;
    } else if (TakeValue(arg, "--ca=", &value)) {
      options->ca = value;
    } else if (TakeValue(arg, "--user=", &value)) {
      options->user = value;
    } else if (TakeValue(arg, "--updates=", &value)) {
      // With zero or less, main's wait loop never runs and the screen is saved without waiting for
      // any update.
      options->updates = std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "vnc_snapshot: unknown argument %s\n\n%s", argv[i],
                   kUsage);
      return false;
    }
  }
  // Checked after the loop, so the options may come in any order.
  if (options->host.empty() || options->out.empty()) {
    std::fprintf(stderr, "vnc_snapshot: --host and --out are required\n\n%s",
                 kUsage);
    return false;
  }
  return true;
}

// Serves classic VNC authentication. It returns a heap copy, and an unset VNC_PASSWORD gives an
// empty password.
char* GetPassword(rfbClient*) {
  return strdup(g_password.c_str());
}

rfbCredential* GetCredential(rfbClient*, int type) {
  // libvncclient frees the credential and its strings.
  auto* credential = static_cast<rfbCredential*>(calloc(1, sizeof(rfbCredential)));
  // X509 is the TLS step of VeNCrypt. Without --ca, the CA file stays null from calloc, and CRLs
  // are never checked.
  if (type == rfbCredentialTypeX509) {
    if (!g_options.ca.empty())
      credential->x509Credential.x509CACertFile = strdup(g_options.ca.c_str());
    credential->x509Credential.x509CrlVerifyMode = rfbX509CrlVerifyNone;
  } else if (type == rfbCredentialTypeUser) {
    credential->userCredential.username = strdup(g_options.user.c_str());
    credential->userCredential.password = strdup(g_password.c_str());
  } else {
    free(credential);
    return nullptr;
  }
  return credential;
}

// Runs after each complete framebuffer update, which is how main counts toward --updates.
void FinishedUpdate(rfbClient*) {
  ++g_updates_seen;
}

bool WritePng(const std::string& path, const rfbClient* client) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::perror(path.c_str());
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by longjmp back to this point; the structs are freed here and the closer
  // then closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const int width = client->width;
  const int height = client->height;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The client's framebuffer is 32 bits per pixel, red in the lowest byte.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    // Source rows are taken as packed, width * 4 bytes apart.
    const uint8_t* source = client->frameBuffer + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = source[x * 4 + 0];
      row[x * 3 + 1] = source[x * 4 + 1];
      row[x * 3 + 2] = source[x * 4 + 2];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// The exit codes follow the sysexits meanings: 64 usage, 69 unavailable, 70 software and 74 I/O
// error.
int main(int argc, char** argv) {
  if (!ParseOptions(argc, argv, &g_options))
    return 64;
  // If the variable is unset, the password stays empty.
  if (const char* password = std::getenv("VNC_PASSWORD"))
    g_password = password;

  // 8 bits per sample, 3 samples and 4 bytes per pixel give the 32-bit layout that WritePng reads.
  rfbClient* client = rfbGetClient(8, 3, 4);
  if (!client)
    return 70;
  client->GetPassword = GetPassword;
  client->GetCredential = GetCredential;
  client->FinishedFrameBufferUpdate = FinishedUpdate;
  client->serverHost = strdup(g_options.host.c_str());
  client->serverPort = g_options.port;
  // Only raw encoding is offered, so updates arrive as plain pixels.
  client->appData.encodingsString = "raw";

  // rfbInitClient frees the client itself when it fails.
  if (!rfbInitClient(client, nullptr, nullptr)) {
    std::fprintf(stderr, "vnc_snapshot: could not connect to %s:%d\n",
                 g_options.host.c_str(), g_options.port);
    return 69;
  }
  int exit_code = 0;
  while (g_updates_seen < g_options.updates) {
    // The timeout is in microseconds, so each wait allows 10 seconds. A result of 0 (nothing
    // arrived) or a negative result (an error) ends the wait as a failure.
    int ready = WaitForMessage(client, 10 * 1000 * 1000);
    if (ready <= 0 || !HandleRFBServerMessage(client)) {
      std::fprintf(stderr, "vnc_snapshot: connection ended before the screen arrived\n");
      exit_code = 69;
      break;
    }
  }
  if (exit_code == 0) {
    if (!WritePng(g_options.out, client)) {
      exit_code = 74;
    } else {
      std::printf("vnc_snapshot: saved %dx%d screen to %s\n", client->width,
                  client->height, g_options.out.c_str());
    }
  }
  // Reached both after a save and after a lost connection, because rfbInitClient succeeded. The
  // earlier failure return never gets here.
  rfbClientCleanup(client);
  return exit_code;
}
