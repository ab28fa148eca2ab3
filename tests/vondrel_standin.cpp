// The stand-in trace-file server: one request line per connection, one connection at a time,
// in a background thread. Reads only regular files directly inside its directory (no "/",
// no "..", no symbolic links), never blocks its own shutdown, never dies of SIGPIPE.
#include "tests/vondrel_standin.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace quantrel::test {

namespace {

constexpr int kRequestWaitMs = 5000;     // a client that connects and says nothing
constexpr size_t kMaxRequest = 1 << 20;  // longer request lines are cut here

// A name is served only when it is one plain entry of the directory.
bool safeEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The third field of a TCP buffer setting ("min default max"), or `fallback` where the
// file cannot be read.
size_t tcpBufferMax(const char* path, size_t fallback) {
  std::ifstream in(path);
  size_t lo = 0, def = 0, hi = 0;
  if (in >> lo >> def >> hi) return hi;
  return fallback;
}

}  // namespace

VondrelStandin::VondrelStandin(std::string dir, uint16_t port) : dir_(std::move(dir)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("stand-in: socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listenFd_, 16) < 0) {
    int err = errno;
    ::close(listenFd_);
    throw std::runtime_error(std::string("stand-in: cannot listen: ") + std::strerror(err));
  }
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) < 0) {
    int err = errno;
    ::close(listenFd_);
    throw std::runtime_error(std::string("stand-in: pipe: ") + std::strerror(err));
  }
  wakeRead_ = p[0];
  wakeWrite_ = p[1];
  thread_ = std::thread([this] { run(); });
}

VondrelStandin::~VondrelStandin() {
  stop_ = true;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void VondrelStandin::setMode(Mode m) {
  std::lock_guard<std::mutex> g(mu_);
  settings_.mode = m;
}
void VondrelStandin::setRawReply(std::string bytes) {
  std::lock_guard<std::mutex> g(mu_);
  settings_.rawReply = std::move(bytes);
}
void VondrelStandin::setErrorMessage(std::string msg) {
  std::lock_guard<std::mutex> g(mu_);
  settings_.errorMessage = std::move(msg);
}
void VondrelStandin::setSlow(size_t chunk, std::chrono::microseconds pause) {
  std::lock_guard<std::mutex> g(mu_);
  settings_.slowChunk = std::max<size_t>(chunk, 1);
  settings_.slowPause = pause;
}
void VondrelStandin::setCutAfter(size_t bytes) {
  std::lock_guard<std::mutex> g(mu_);
  settings_.cutAfter = bytes;
}
std::vector<std::string> VondrelStandin::requests() const {
  std::lock_guard<std::mutex> g(mu_);
  return requests_;
}

// Waits for fd (events) or the stop signal; false on stop or time-out (-1: no limit).
bool VondrelStandin::waitReadable(int fd, int timeoutMs) const {
  for (;;) {
    if (stop_) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int r = ::poll(p, 2, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || p[1].revents || stop_) return false;
    return true;
  }
}

size_t VondrelStandin::inFlightAllowance() {
  return tcpBufferMax("/proc/sys/net/ipv4/tcp_wmem", size_t{4} << 20) +
         tcpBufferMax("/proc/sys/net/ipv4/tcp_rmem", size_t{6} << 20);
}

bool VondrelStandin::sendAll(int fd, const char* data, size_t n) const {
  while (n > 0) {
    if (stop_) return false;
    // A client that stops reading is given a minute: on a loaded machine a client busy with
    // what it has read can leave the socket full for more than ten seconds, and giving up
    // then would end its input early, as if the server had sent all of it. Stopping the
    // stand-in wakes this wait at once.
    pollfd p[2] = {{fd, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
    int r = ::poll(p, 2, 60'000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || p[1].revents) return false;
    ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

void VondrelStandin::run() {
  while (!stop_) {
    if (!waitReadable(listenFd_, -1)) break;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ++connections_;
    try {
      serve(fd);
    } catch (...) {
      // a stand-in never dies of one bad connection
    }
    ::close(fd);
  }
}

void VondrelStandin::serve(int fd) {
  Settings s;
  {
    std::lock_guard<std::mutex> g(mu_);
    s = settings_;
  }
  if (s.mode == Mode::Hangup) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  // The request: one line.
  std::string req;
  char tmp[4096];
  for (;;) {
    if (req.find('\n') != std::string::npos || req.size() > kMaxRequest) break;
    if (!waitReadable(fd, kRequestWaitMs)) return;
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    req.append(tmp, static_cast<size_t>(n));
  }
  if (size_t nl = req.find('\n'); nl != std::string::npos) req.resize(nl);
  if (!req.empty() && req.back() == '\r') req.pop_back();
  {
    std::lock_guard<std::mutex> g(mu_);
    requests_.push_back(req);
  }

  if (s.mode == Mode::Silent) {
    while (waitReadable(fd, -1)) {
      ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    return;
  }

  if (s.mode == Mode::EndlessLine || s.mode == Mode::EndlessList) {
    // Sends until the client goes away (or the stand-in stops).
    endlessSent_ = 0;
    std::string chunk;
    if (s.mode == Mode::EndlessLine) {
      if (!sendAll(fd, s.rawReply.data(), s.rawReply.size())) return;
      endlessSent_ += s.rawReply.size();
      chunk.assign(64 * 1024, 'x');
    } else {
      if (!sendAll(fd, "OK\n", 3)) return;
      endlessSent_ += 3;
      for (int i = 0; chunk.size() < 64 * 1024; ++i) chunk += "1***1700000000***f" + std::to_string(i) + ".trc\n";
    }
    while (sendAll(fd, chunk.data(), chunk.size())) endlessSent_ += chunk.size();
    return;
  }

  const std::string reply = replyFor(req, s);
  switch (s.mode) {
    case Mode::Slow:
      for (size_t at = 0; at < reply.size(); at += s.slowChunk) {
        if (!sendAll(fd, reply.data() + at, std::min(s.slowChunk, reply.size() - at))) return;
        std::this_thread::sleep_for(s.slowPause);
      }
      break;
    case Mode::CloseMidLine: sendAll(fd, reply.data(), std::min(s.cutAfter, reply.size())); break;
    case Mode::ResetMidLine: {
      sendAll(fd, reply.data(), std::min(s.cutAfter, reply.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      linger lg{1, 0};  // close with a reset, not a FIN
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      return;
    }
    default: sendAll(fd, reply.data(), reply.size()); break;
  }
  ::shutdown(fd, SHUT_WR);
}

std::string VondrelStandin::replyFor(const std::string& req, const Settings& s) const {
  if (s.mode == Mode::Raw) return s.rawReply;
  if (s.mode == Mode::Error || (s.mode == Mode::RefuseGet && req.rfind("GET ", 0) == 0))
    return "ERROR:" + s.errorMessage + "\n";

  if (req.rfind("LIST ", 0) == 0) {
    std::string sub = req.substr(5);
    std::string path;
    if (sub.empty() || sub == "." || sub == "./") {
      path = dir_;
    } else if (safeEntryName(sub)) {
      path = dir_ + "/" + sub;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "ERROR:no such directory: " + sub + "\n";
    } else {
      return "ERROR:directory refused: " + sub + "\n";
    }
    DIR* d = ::opendir(path.c_str());
    if (!d) return "ERROR:cannot open directory: " + sub + "\n";
    std::vector<std::string> lines;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (!safeEntryName(name) || name.find_first_of("\r\n") != std::string::npos) continue;
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      lines.push_back(name + "\n");
      lines.back() = std::to_string(static_cast<long long>(st.st_size)) + "***" +
                     std::to_string(static_cast<long long>(st.st_mtime)) + "***" + lines.back();
    }
    ::closedir(d);
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
      return a.substr(a.rfind("***") + 3) < b.substr(b.rfind("***") + 3);
    });
    std::string out = "OK\n";
    for (const auto& l : lines) out += l;
    if (s.mode == Mode::BadSize) out += "12x***1700000000***bad-size.trc\n";
    return out;
  }

  if (req.rfind("GET ", 0) == 0) {
    std::string name = req.substr(4);
    if (!safeEntryName(name)) return "ERROR:file refused: " + name + "\n";
    int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return "ERROR:cannot open directory\n";
    int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(dfd);
    if (fd < 0) return "ERROR:no such file: " + name + "\n";
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return "ERROR:not a regular file: " + name + "\n";
    }
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
  }

  return "ERROR:unknown request\n";
}

}  // namespace quantrel::test
