// The report's output buffer: pr and prl append, pflush writes to the output file or
// sends to the HTTP connection. Every byte of a piece is written (a NUL byte does not cut
// it short); a failed write or send is remembered and drops the rest of the output, and a
// client that has closed its connection never raises SIGPIPE.
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

#include "analysis/resprof.h"

namespace quantrel {

void ResProf::pr(std::string_view text) {
  if (outFailed) return;
  outBuf.append(text);
  outBuf.push_back('\n');
}

void ResProf::prl(std::string_view text) {
  if (outFailed) return;
  outBuf.append(text);
}

void ResProf::pflush() {
  if (outBuf.empty()) return;
  if (outFailed) {
    outBuf.clear();
    return;
  }
  if (serverMode) {
    const char* p = outBuf.data();
    size_t left = outBuf.size();
    while (left > 0) {
      ssize_t n = ::send(httpOut, p, left, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        outFailed = true;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  } else if (outFile == nullptr ||
             std::fwrite(outBuf.data(), 1, outBuf.size(), outFile) != outBuf.size()) {
    outFailed = true;
  }
  outBuf.clear();
}

}  // namespace quantrel
