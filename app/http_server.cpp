// The HTTP mode: the listening socket, the one-connection-at-a-time loop, the list page,
// the report page and the listing they share. A report is made only for a name that the
// listing holds at that moment, compared exactly; no other name ever reaches the file
// system or the trace server. No client can stop the server: receives and sends have time
// limits, sends never raise SIGPIPE, transient accept failures are retried.
#include "app/http_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/indata.h"
#include "app/run_driver.h"
#include "report/html.h"

namespace quantrel {

namespace {

constexpr size_t kRequestBytes = 1024;
constexpr int kBacklog = 10;
// A client that sends nothing for this long is dropped ("Connection error").
constexpr std::chrono::seconds kReceiveLimit{10};
// A send that makes no progress for this long ends the response.
constexpr std::chrono::seconds kSendLimit{60};
// How long the server keeps reading what a client still sends after its response.
constexpr std::chrono::milliseconds kDrainLimit{1000};
// The pause before accept is retried after a shortage of descriptors or memory.
constexpr std::chrono::milliseconds kShortagePause{100};

std::string errnoText(int err) { return std::strerror(err); }

void note(const char* text) {
  // Each message is followed by one more line end.
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

// ---- listening and connections -------------------------------------------------------

// Binds to every local address at `port`: an IPv6 socket that also takes IPv4 (mapped)
// connections, or an IPv4 socket where the host has no IPv6. -1 with the reason in `why`.
int openListener(uint16_t port, std::string& why) {
  for (int family : {AF_INET6, AF_INET}) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
int boundPort(int fd, uint16_t fallback) {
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
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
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
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

bool shortageError(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

// The next connection; -1 with errno set when the listening socket itself is unusable.
int acceptNext(int listenFd) {
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    if (shortageError(err)) {
      std::this_thread::sleep_for(kShortagePause);
      continue;
    }
    if (transientAcceptError(err)) continue;
    errno = err;
    return -1;
  }
}

void setTimeLimit(int fd, int option, std::chrono::seconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count());
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Closes a served connection without cutting the page: a request longer than the one
// receive leaves bytes unread, and closing over unread bytes makes the kernel reset the
// connection, which may discard the end of the response at the client. So the sending
// side is shut down first and what the client still sends is read and dropped, until the
// client closes or the limit passes.
void closeGracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
  char scratch[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;  // the client closed, or the connection failed
  }
  ::close(fd);
}

// ---- pages ---------------------------------------------------------------------------

void printAlert(ResProf& p, std::string_view message) {
  p.pr("<div class='alert'>EXCEPTION: " + html::escape(message) + "</div>\n");
}

void serveListPage(ResProf& p) {
  try {
    p.printHeader("select file");
    const std::vector<std::string> rows = getFilesInDir(p, ".");
    if (rows.empty()) return;
    p.pr("<table width=100%>");
    p.pr("<tr>");
    p.pr("  <td width=50%>");
    p.pr("    <div class='bgdiv1'>");
    p.pr("    <h3>Select trace file to analyze</h3>");
    p.pr("    <table class=fsel>");
    p.pr("    <tr><th>file name<th>file size<th>file time</tr>");
    for (const std::string& row : rows) p.pr("    " + row);
    p.pr("    </table>");
    p.pr("    </div>");
    p.pr("  <td width=50%><div></div>");
    p.pr("</tr>");
    for (int i = 0; i < 3; ++i) p.pr("<tr><td colspan=2>&nbsp;</tr>");
    p.pr("<tr>");
    p.pr("  <td colspan=2>");
    p.pr("    <div class=\"copyright\">Generated by <a href=\"" + std::string(ResProf::kProductPage) +
         "\">Quantrel</a> v" + std::string(ResProf::kVersionText));
    p.pr("    </div>");
    p.pr("</tr>");
    p.pr("</table>\n</body>\n</html>");
  } catch (const std::exception& e) {
    printAlert(p, e.what());
  }
}

// The name of a report request as the client sent it: from the ninth byte up to the
// first blank, or to the end of the request.
std::string_view requestedName(std::string_view request) {
  std::string_view rest = request.substr(8);
  const size_t blank = rest.find(' ');
  return blank == std::string_view::npos ? rest : rest.substr(0, blank);
}

void serveReportPage(RunContext& ctx, ResProf& p, std::string_view request) {
  // Only a name that the list page offers now is looked at any further.
  const std::optional<std::string> name = percentDecode(requestedName(request));
  if (!name) return;
  try {
    const std::vector<Trcfile> files = listTraceFiles(p, ".");
    const bool offered =
        std::any_of(files.begin(), files.end(), [&](const Trcfile& f) { return f.name == *name; });
    if (!offered) return;
  } catch (const std::exception& e) {
    printAlert(p, e.what());
    return;
  }

  ctx.inputName = *name;
  p.printHeader(*name);  // escapes the title itself
  try {
    openInputFile(p, *name);
    if (p.serverMode) {
      // The browser shows this notice while the trace is parsed; the run driver hides it
      // again when it starts printing the report.
      p.pr("<script language=JavaScript type=\"text/javascript\">");
      p.pr("    document.write('<div id=\"pleasewait\">Please wait... Processing trace file...</div>');\n"
           "</script>\n");
      p.pflush();
      p.pr("<script language=JavaScript type=\"text/javascript\">");
      p.pr("    document.getElementById(\"pleasewait\").style.visibility = \"visible\";\n</script>\n");
      p.pflush();
    }
    parseNprint(ctx, p, *name);
  } catch (const std::exception& e) {
    printAlert(p, e.what());
  }
}

// One accepted connection, from the first receive to the close.
void serveConnection(RunContext& ctx, ResProf& main, int fd) {
  auto p = std::make_unique<ResProf>();
  p->httpOut = fd;
  p->syncOptions(main);
  // The session filter of --sessionid applies here too; "all" takes the run driver's
  // per-session road through ctx.sessionIdText.
  p->sessionIdFilter = main.sessionIdFilter;
  setTimeLimit(fd, SO_RCVTIMEO, kReceiveLimit);
  setTimeLimit(fd, SO_SNDTIMEO, kSendLimit);

  char buf[kRequestBytes];
  ssize_t n;
  do {
    n = ::recv(fd, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    note("Connection closed\n");
    ::close(fd);
    return;
  }
  if (n < 0) {  // also the receive time limit
    note("Connection error\n");
    ::close(fd);
    return;
  }

  // The header goes out before the request is looked at.
  p->prl("HTTP/1.0 200 OK\r\nServer: quantrel v" + std::string(ResProf::kVersionText) + "\r\n");
  p->prl("Content-type: text/html; charset=iso-8859-1\r\nConnection: close\r\n\r\n");
  p->pflush();

  const std::string_view request(buf, static_cast<size_t>(n));
  try {
    if (request.starts_with("GET / HTTP")) {
      serveListPage(*p);
    } else if (request.starts_with("GET /?f=")) {
      serveReportPage(ctx, *p, request);
    }
  } catch (const std::exception& e) {
    // Nothing of one request may stop the server.
    std::fprintf(stderr, "EXCEPTION: %s\n\n", e.what());
  } catch (...) {
    std::fputs("EXCEPTION: unknown error\n\n", stderr);
  }
  p->pflush();
  p.reset();  // the request's input is closed with its object
  closeGracefully(fd);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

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

std::string ppsize(int64_t size) {
  if (size > int64_t{10} * 1024 * 1024 * 1024) return ResProf::commify(static_cast<double>(size / 1073741824), 0) + " G";
  if (size > int64_t{10} * 1024 * 1024) return ResProf::commify(static_cast<double>(size / 1048576), 0) + " M";
  if (size > int64_t{10} * 1024) return ResProf::commify(static_cast<double>(size / 1024), 0) + " K";
  return std::to_string(size) + " b";
}

std::vector<Trcfile> listTraceFiles(const ResProf& profile, const std::string& dir) {
  std::vector<Trcfile> files;
  if (!profile.remoteHost.empty() && profile.remotePort != 0) {
    for (RemoteFile& f : listRemoteFiles(profile.remoteHost, profile.remotePort, dir))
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
  std::vector<std::string> rows;
  for (const Trcfile& f : listTraceFiles(profile, dir)) {
    // The link carries the name percent-encoded, so that a blank, '#', '&' or '?' in it
    // survives the trip through the browser; the request decodes it again.
    std::string row = "<tr><td><a href=\"/?f=";
    html::appendEscapedQuoted(row, percentEncode(f.name));
    row += "\">";
    html::appendEscapedQuoted(row, f.name);
    row += "</a> <td>" + ppsize(f.size) + "<td>" + f.date + "</tr>";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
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

// ---- the server loop ------------------------------------------------------------------

int runServer(RunContext& ctx) {
  ResProf& main = *ctx.profile;
  // Sends use MSG_NOSIGNAL; this also covers any other write to a vanished peer.
  ::signal(SIGPIPE, SIG_IGN);

  std::string why;
  const int listenFd = openListener(main.listenPort, why);
  if (listenFd < 0) {
    std::fprintf(stderr, "quantrel error: cannot listen on port %d: %s\n", static_cast<int>(main.listenPort),
                 why.c_str());
    return 1;
  }
  std::fprintf(stderr, "Starting Quantrel v%s in httpd mode\nListening on port %d\nPress Control-C to exit...\n\n",
               std::string(ResProf::kVersionText).c_str(), boundPort(listenFd, main.listenPort));
  std::fflush(stderr);

  for (;;) {
    const int fd = acceptNext(listenFd);
    if (fd < 0) {
      std::fprintf(stderr, "quantrel error: accept failed on port %d: %s\n", boundPort(listenFd, main.listenPort),
                   errnoText(errno).c_str());
      ::close(listenFd);
      return 1;
    }
    serveConnection(ctx, main, fd);
  }
}

}  // namespace quantrel
