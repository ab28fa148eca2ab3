// The HTTP mode: the listening socket, the poll loop that reads the request lines of all
// connections, the workers that serve the complete requests, the list page, the report
// page, the refusals and the listing they share. A report is made only for a name that
// the listing holds at that moment, compared exactly; no other name ever reaches the file
// system or the trace server. No client can stop the server or hold up another: waiting
// for a request occupies no worker, the request line has a time and a size limit, sends
// have a limit without progress and every request an overall deadline, a full table of
// connections makes room by closing the one that has waited longest for its request
// line, sends never raise SIGPIPE, and transient accept failures are waited out.
#include "app/http_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>

#include "app/output_sinks.h"
#include "app/remote_client.h"
#include "app/run_driver.h"
#include "app/system_text.h"
#include "report/html.h"

namespace quantrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 10;
// How long the server keeps reading what a client still sends after its response.
constexpr std::chrono::milliseconds kDrainLimit{1000};
// The pause before accept is tried again after a shortage of descriptors or memory.
constexpr std::chrono::milliseconds kShortagePause{100};
// How often the poll loop looks again whether it may accept, while it holds as many
// connections as it may.
constexpr std::chrono::milliseconds kHeldRecheck{100};

std::string errnoText(int err) { return systemErrorText(err); }

void note(const char* text) {
  // Each message is followed by one more line end.
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

int pollMillis(Clock::time_point now, Clock::time_point until) {
  if (until == Clock::time_point::max()) return -1;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 0x7fffffff));
}

// ---- listening and connections -------------------------------------------------------

// Binds to every local address at `port`: an IPv6 socket that also takes IPv4 (mapped)
// connections, or an IPv4 socket where the host has no IPv6. -1 with the reason in `why`.
int openListener(uint16_t port, std::string& why) {
  for (int family : {AF_INET6, AF_INET}) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      why = "socket: " + errnoText(errno);
      continue;
    }
    int one = 1;
    // A restart must not fail while connections of the previous run are in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
      why = "setsockopt: " + errnoText(errno);
      ::close(fd);
      continue;
    }
    int rc;
    if (family == AF_INET6) {
      int zero = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_any;
      a.sin6_port = htons(port);
      rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      a.sin_port = htons(port);
      rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (rc < 0) {
      why = "bind: " + errnoText(errno);
      ::close(fd);
      continue;
    }
    if (::listen(fd, kBacklog) < 0) {
      why = "listen: " + errnoText(errno);
      ::close(fd);
      continue;
    }
    return fd;
  }
  return -1;
}

// The port the socket is bound to (the listen port, or the kernel's choice for port 0).
uint16_t boundPort(int fd, uint16_t fallback) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
  }
  return fallback;
}

// Failures of accept that concern one connection or a passing state of the host: the
// next accept may well succeed.
bool transientAcceptError(int err) {
  switch (err) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:  // refused by a firewall rule
    case ETIMEDOUT:
    // Network errors of the new connection that the kernel passes on.
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
#ifdef ENONET
    case ENONET:
#endif
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

bool shortageError(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

// Closes a served connection without cutting the page: the rest of a request is never
// read, and closing over unread bytes makes the kernel reset the connection, which may
// discard the end of the response at the client. So the sending side is shut down first
// and what the client still sends is read and dropped, until the client closes or the
// limit passes.
void closeGracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + kDrainLimit;
  char scratch[4096];
  for (;;) {
    const int wait = pollMillis(Clock::now(), deadline);
    if (wait <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;  // the client closed, or the connection failed
  }
  ::close(fd);
}

// ---- responses ---------------------------------------------------------------------------

// The response header, sent and flushed before the body. The pages are UTF-8, as the
// statement texts of a trace are.
void sendHeader(ResProf& p, int status) {
  p.prl("HTTP/1.0 " + std::string(statusText(status)) + "\r\nServer: quantrel v" + std::string(ResProf::kVersionText) +
        "\r\n");
  if (status == 405) p.prl("Allow: GET\r\n");
  p.prl("Content-type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n");
  p.pflush();
}

void refuse(ResProf& p, int status, std::string_view what) {
  sendHeader(p, status);
  p.printRefusalPage(statusText(status), what);
}

void serveListPage(ResProf& p) {
  try {
    p.printHeader("select file");
    p.printListPage(getFilesInDir(p, "."));
  } catch (const std::exception& e) {
    p.printPageError(e.what());
  }
}

void serveReportPage(RunContext& rc, ResProf& p, const std::string& name) {
  rc.inputName = name;
  // The title carries the name escaped as the rows of the list page carry it.
  std::string title;
  html::appendEscapedQuoted(title, name);
  p.printHeaderEscaped(title);
  try {
    openInputFile(p, name);
    // The browser shows this notice while the trace is parsed; the run driver hides it
    // again when it starts printing the report.
    if (p.serverMode) p.showWaitNotice();
    parseNprint(rc, p, name);
  } catch (const std::exception& e) {
    p.printPageError(e.what());
  }
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A method is a run of visible ASCII characters other than separators.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
  }
  return true;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// ---- requests ----------------------------------------------------------------------------

std::string_view statusText(int status) {
  switch (status) {
    case 200: return "200 OK";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    default: return "400 Bad Request";
  }
}

HttpRoute routeRequest(std::string_view line) {
  HttpRoute route;
  // METHOD SP TARGET [SP VERSION], single blanks.
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t blank = line.find(' ', start);
    parts.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  const bool wellFormed = (parts.size() == 2 || parts.size() == 3) && isToken(parts[0]) && parts[1].starts_with('/') &&
                          (parts.size() == 2 || parts[2].starts_with("HTTP/"));
  if (!wellFormed) {
    route.status = 400;
    route.what = "malformed request " + quoted(line);
    return route;
  }
  if (parts[0] != "GET") {
    route.status = 405;
    route.what = "method " + quoted(parts[0]) + " (only GET is served)";
    return route;
  }
  const std::string_view target = parts[1];
  if (target == "/") {
    route.kind = HttpRoute::Kind::List;
    return route;
  }
  if (target.starts_with("/?f=")) {
    std::optional<std::string> name = percentDecode(target.substr(4));
    if (!name) {
      route.status = 400;
      route.what = "broken escape in the file name " + quoted(target.substr(4));
      return route;
    }
    route.kind = HttpRoute::Kind::Report;
    route.name = std::move(*name);
    return route;
  }
  route.status = 404;
  route.what = "no page " + quoted(target);
  return route;
}

// ---- the server ----------------------------------------------------------------------------

Httpd::Httpd(RunContext& ctx, const ServerLimits& limits) : ctx_(ctx), limits_(limits) {
  limits_.workers = std::max<size_t>(limits_.workers, 1);
  limits_.heldConnections = std::max<size_t>(limits_.heldConnections, 1);
  const uint16_t wanted = ctx_.profile->listenPort;
  std::string why;
  listenFd_ = openListener(wanted, why);
  if (listenFd_ < 0) throw std::runtime_error(why);
  port_ = boundPort(listenFd_, wanted);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) < 0) {
    const int err = errno;
    ::close(listenFd_);
    throw std::runtime_error("pipe: " + errnoText(err));
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
}

Httpd::~Httpd() {
  stop();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  for (Request& r : queue_) ::close(r.fd);
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void Httpd::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void Httpd::enqueue(Request r) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(r));
  }
  ready_.notify_one();
}

void Httpd::work() {
  for (;;) {
    Request r;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;  // what still waits is closed by serve()
      r = std::move(queue_.front());
      queue_.pop_front();
    }
    serveRequest(r);
  }
}

// One complete request, from its route to the close of its connection.
void Httpd::serveRequest(Request& r) {
  // The request's deadline holds for the sends to the client and the receives from the
  // trace server alike.
  const Clock::time_point deadline = Clock::now() + limits_.requestDeadline;
  ConnectionSink connection(r.fd, limits_.sendLimit, deadline);
  std::unique_ptr<ResProf> p;
  try {
    const ResProf& main = *ctx_.profile;
    p = std::make_unique<ResProf>();
    p->outFile = &connection;
    // The request's object takes no session filter: a fixed id would leave every other
    // trace of the folder without data. "all" still takes the run driver's per-session
    // road through the request's sessionIdText.
    p->syncOptions(main);
    p->ioDeadline = deadline;
    // The request's own run context: nothing that one request writes is shared.
    RunContext rc;
    rc.sessionIdText = ctx_.sessionIdText;

    HttpRoute route;
    if (r.tooLong) {
      route.what = "request line longer than " + std::to_string(limits_.requestLineBytes) + " bytes";
    } else {
      route = routeRequest(r.line);
    }
    if (route.kind == HttpRoute::Kind::Report) {
      // Only a name that the list page offers now is looked at any further.
      std::vector<Trcfile> files;
      bool listed = false;
      try {
        files = listTraceFiles(*p, ".");
        listed = true;
      } catch (const std::exception& e) {
        sendHeader(*p, 200);
        p->printPageError(e.what());
      }
      if (listed) {
        const bool offered =
            std::any_of(files.begin(), files.end(), [&](const Trcfile& f) { return f.name == route.name; });
        if (offered) {
          sendHeader(*p, 200);
          serveReportPage(rc, *p, route.name);
        } else {
          refuse(*p, 404, "no trace file " + quoted(route.name) + " is offered here");
        }
      }
    } else if (route.kind == HttpRoute::Kind::List) {
      sendHeader(*p, 200);
      serveListPage(*p);
    } else {
      refuse(*p, route.status, route.what);
    }
  } catch (const std::exception& e) {
    // Nothing of one request may stop the server.
    std::fprintf(stderr, "EXCEPTION: %s\n\n", e.what());
  } catch (...) {
    std::fputs("EXCEPTION: unknown error\n\n", stderr);
  }
  if (p) {
    p->pflush();
    p.reset();  // the request's input is closed with its object
  }
  closeGracefully(r.fd);
}

int Httpd::serve() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (served_) throw std::logic_error("Httpd::serve called twice");
    served_ = true;
  }
  for (size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });

  // Connections whose request line is not complete yet.
  struct Waiting {
    int fd;
    std::string bytes;
    Clock::time_point deadline;  // of the request line
  };
  std::vector<Waiting> waiting, still;
  std::vector<pollfd> fds;
  Clock::time_point acceptPausedUntil{};
  const size_t lineLimit = limits_.requestLineBytes;
  char buf[4096];
  int status = 0;

  for (;;) {
    size_t queued;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) break;
      queued = queue_.size();
    }
    auto now = Clock::now();

    // A connection that has not delivered its request line in time is dropped.
    still.clear();
    for (Waiting& w : waiting) {
      if (now < w.deadline) {
        still.push_back(std::move(w));
        continue;
      }
      note("Connection error\n");
      ::close(w.fd);
    }
    waiting.swap(still);

    // A full table still takes new connections while it holds any that wait for their
    // request line: the longest waiting of those make room (below). Only complete
    // requests waiting for a worker leave the new ones in the backlog.
    const bool full = waiting.size() + queued >= limits_.heldConnections;
    const bool accepting = (!full || !waiting.empty()) && now >= acceptPausedUntil;
    Clock::time_point wakeAt = Clock::time_point::max();
    for (const Waiting& w : waiting) wakeAt = std::min(wakeAt, w.deadline);
    if (full && waiting.empty()) wakeAt = std::min(wakeAt, now + kHeldRecheck);
    else if (!accepting) wakeAt = std::min(wakeAt, acceptPausedUntil);

    fds.clear();
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});  // poll skips a negative descriptor
    for (const Waiting& w : waiting) fds.push_back({w.fd, POLLIN, 0});
    const int r = ::poll(fds.data(), fds.size(), pollMillis(now, wakeAt));
    if (r < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "quantrel error: poll failed: %s\n", errnoText(errno).c_str());
      status = 1;
      break;
    }
    if (fds[0].revents != 0) {
      while (::read(wakeRead_, buf, sizeof buf) > 0) {}
      continue;  // the loop's top looks at the stop flag
    }

    // Read what the connections have sent; hand each complete request line to a worker.
    still.clear();
    for (size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      if (fds[i + 2].revents == 0) {
        still.push_back(std::move(w));
        continue;
      }
      enum class Got { More, Line, Closed, Failed } got = Got::More;
      for (;;) {
        const ssize_t n = ::recv(w.fd, buf, std::min(sizeof buf, lineLimit + 1 - w.bytes.size()), 0);
        if (n > 0) {
          const size_t before = w.bytes.size();
          w.bytes.append(buf, static_cast<size_t>(n));
          if (std::memchr(w.bytes.data() + before, '\n', static_cast<size_t>(n)) || w.bytes.size() > lineLimit) {
            got = Got::Line;
            break;
          }
          continue;
        }
        if (n == 0) {
          got = Got::Closed;
          break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) got = Got::Failed;
        break;
      }
      if (got == Got::More) {
        still.push_back(std::move(w));
        continue;
      }
      if (got == Got::Failed || (got == Got::Closed && w.bytes.empty())) {
        note(got == Got::Failed ? "Connection error\n" : "Connection closed\n");
        ::close(w.fd);
        continue;
      }
      // A line end ends the request line; a client that closes its side ends it too.
      Request req;
      req.fd = w.fd;
      const size_t nl = w.bytes.find('\n');
      req.tooLong = nl == std::string::npos ? w.bytes.size() > lineLimit : nl > lineLimit;
      if (!req.tooLong) {
        req.line = w.bytes.substr(0, nl);
        if (!req.line.empty() && req.line.back() == '\r') req.line.pop_back();
      }
      enqueue(std::move(req));
    }
    waiting.swap(still);

    if (accepting && fds[1].revents != 0) {
      now = Clock::now();
      {
        std::lock_guard<std::mutex> lock(mu_);
        queued = queue_.size();  // the requests handed over just now count too
      }
      // Beyond the limit each new connection closes the one that has waited longest for
      // its request line, so that idle connections, however many arrive, cannot keep a
      // real request out. Only those read above may go (the oldest are first in the
      // list): one accepted just now gets its read first.
      const size_t evictable = waiting.size();
      size_t evicted = 0;
      for (;;) {
        const bool atLimit = waiting.size() - evicted + queued >= limits_.heldConnections;
        if (atLimit && evicted == evictable) break;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          if (atLimit) {
            note("Connection error\n");
            ::close(waiting[evicted].fd);
            ++evicted;
          }
          waiting.push_back(Waiting{fd, std::string(), now + limits_.receiveLimit});
          continue;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) break;
        if (shortageError(err)) {
          acceptPausedUntil = now + kShortagePause;
          break;
        }
        if (transientAcceptError(err)) continue;
        std::fprintf(stderr, "quantrel error: accept failed on port %d: %s\n", static_cast<int>(port_),
                     errnoText(err).c_str());
        status = 1;
        break;
      }
      waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(evicted));
      if (status != 0) break;
    }
  }

  stop();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  for (Waiting& w : waiting) ::close(w.fd);
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Request& q : queue_) ::close(q.fd);
    queue_.clear();
  }
  return status;
}

int runServer(RunContext& ctx) {
  ResProf& main = *ctx.profile;
  // Sends use MSG_NOSIGNAL; this also covers any other write to a vanished peer.
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Httpd> server;
  try {
    server = std::make_unique<Httpd>(ctx);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quantrel error: cannot listen on port %d: %s\n", static_cast<int>(main.listenPort), e.what());
    return 1;
  }
  std::fprintf(stderr, "Starting Quantrel v%s in httpd mode\nListening on port %d\nPress Control-C to exit...\n\n",
               std::string(ResProf::kVersionText).c_str(), static_cast<int>(server->port()));
  std::fflush(stderr);
  return server->serve();
}

// ---- listing --------------------------------------------------------------------------

std::string ppdate(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  tm local{};
  if (static_cast<int64_t>(t) != time || ::localtime_r(&t, &local) == nullptr)
    throw std::runtime_error("modification time " + std::to_string(time) + " cannot be converted to local time");
  // The year in 64 bits: near the end of the range that local time covers, tm_year + 1900
  // no longer fits an int.
  char text[64];
  std::snprintf(text, sizeof text, "%4lld/%02d/%02d %02d:%02d", static_cast<long long>(local.tm_year) + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

std::vector<Trcfile> listTraceFiles(const ResProf& profile, const std::string& dir) {
  std::vector<Trcfile> files;
  if (!profile.remoteHost.empty() && profile.remotePort != 0) {
    InDataOptions limits = listingOptions();
    limits.deadline = profile.ioDeadline;  // in the HTTP mode, the request's deadline
    for (RemoteFile& f : listRemoteFiles(profile.remoteHost, profile.remotePort, dir, limits))
      files.push_back(Trcfile{std::move(f.name), f.size, ppdate(f.mtime)});
  } else {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) throw std::runtime_error("cannot read directory " + dir + ": " + errnoText(errno));
    std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
    const int dfd = ::dirfd(d);
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (e == nullptr) {
        if (errno != 0) throw std::runtime_error("cannot read directory " + dir + ": " + errnoText(errno));
        break;
      }
      std::string_view name(e->d_name);
      if (name.starts_with("./")) name.remove_prefix(2);
      if (name.starts_with(".\\")) name.remove_prefix(2);
      if (name.size() < 4 || !name.ends_with(".trc") || name.find('/') != std::string_view::npos) continue;
      const std::string entry(name);
      struct stat st;
      // stat follows a symbolic link: a link counts as what it points to.
      if (::fstatat(dfd, entry.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      files.push_back(Trcfile{entry, static_cast<int64_t>(st.st_size), ppdate(static_cast<int64_t>(st.st_mtime))});
    }
  }
  // Newest first; equal dates in name order, so that the page does not change between
  // two loads.
  std::sort(files.begin(), files.end(), [](const Trcfile& a, const Trcfile& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.name < b.name;
  });
  return files;
}

std::vector<std::string> getFilesInDir(const ResProf& profile, const std::string& dir) {
  return listPageRows(listTraceFiles(profile, dir));
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
    out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
    i += 2;
  }
  return out;
}

}  // namespace quantrel
