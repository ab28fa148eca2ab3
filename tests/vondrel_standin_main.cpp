// vondrel_standin --dir DIR [--port N]: the stand-in trace-file server as a program, for
// end-to-end tests of the remote and HTTP modes. Prints the port it listens on (one line on
// standard output), then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tests/vondrel_standin.h"

namespace {
int usage() {
  std::fputs("usage: vondrel_standin --dir DIR [--port N]\n", stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  unsigned port = 0;
  bool haveDir = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--dir" || a == "--port") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--dir") {
        dir = v;
        haveDir = true;
      } else {
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
        if (v.empty() || ec != std::errc() || p != v.data() + v.size() || port > 65535) return usage();
      }
    } else {
      return usage();
    }
  }
  if (!haveDir) return usage();

  // Block the stop signals before the server thread starts, so that only sigwait sees them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    quantrel::test::VondrelStandin server(dir, static_cast<uint16_t>(port));
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vondrel_standin: %s\n", e.what());
    return 1;
  }
  return 0;
}
