// The HTTP mode (--server): a small HTTP/1.0 server that lists the trace files of the
// current directory (or of the remote trace server) and renders the chosen one as the
// HTML report, through the same parse-and-print road as a command-line run.
// It never opens or requests a file that its list page does not offer at that moment, and
// no client (silent, slow, or gone mid-report) can stop it or hold up the others: one
// thread reads the request lines of all connections, a bounded pool of workers serves
// the complete ones, each with its own analysis object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/options.h"
#include "report/list_page.h"

namespace quantrel {

// The limits of the HTTP mode. The defaults are the program's; tests lower them.
struct ServerLimits {
  // A connection must deliver its request line within this time from its accept.
  std::chrono::milliseconds receiveLimit{10'000};
  // A send that makes no progress for this long ends the response.
  std::chrono::milliseconds sendLimit{60'000};
  // Serving one request, from the moment a worker takes it: sends to the client and
  // receives from the trace server end here.
  std::chrono::milliseconds requestDeadline{15 * 60'000};
  // The longest request line (the rest of a request is not read).
  size_t requestLineBytes = 8192;
  // Requests served at the same time.
  size_t workers = 16;
  // Connections held while they send their request or wait for a worker. Beyond it a new
  // connection closes the held one that has waited longest for its request line; while
  // all of them hold complete requests, further ones wait in the listen backlog.
  size_t heldConnections = 512;
};

// The HTTP mode: opens the listening socket at ctx.profile->listenPort, writes the banner
// on standard error and serves until the process is stopped. Returns only when the
// listening socket cannot be opened or becomes unusable, with the exit status 1 (the
// failure is described on standard error by then).
int runServer(RunContext& ctx);

// The server itself, for runServer and for tests that run it inside their own process.
class Httpd {
 public:
  // Opens the listening socket on every local address at ctx.profile->listenPort (0: a
  // port that the kernel chooses). Throws std::runtime_error with the reason.
  explicit Httpd(RunContext& ctx, const ServerLimits& limits = ServerLimits{});
  ~Httpd();  // stops and waits for the workers
  Httpd(const Httpd&) = delete;
  Httpd& operator=(const Httpd&) = delete;

  uint16_t port() const { return port_; }
  // Serves until stop() (returns 0) or until the listening socket fails (returns 1 after
  // describing the failure on standard error). Call it once.
  int serve();
  // From any thread: serve() returns once the requests being served have ended; the
  // connections still waiting are closed.
  void stop();

 private:
  struct Request {
    int fd = -1;
    std::string line;  // the request line, without its line end
    bool tooLong = false;
  };
  void work();
  void serveRequest(Request& r);
  void enqueue(Request r);

  RunContext& ctx_;
  ServerLimits limits_;
  int listenFd_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;  // stop() wakes the poll loop
  uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Request> queue_;  // complete requests that wait for a worker
  bool stopping_ = false;
  bool served_ = false;
  std::vector<std::thread> workers_;
};

// How a request line is answered: the list page, the report of a file, or a refusal with
// its status (400: malformed, 404: no such page, 405: not GET) and what was refused.
struct HttpRoute {
  enum class Kind { List, Report, Refused };
  Kind kind = Kind::Refused;
  std::string name;  // Report: the file name, percent-decoded
  int status = 400;  // Refused
  std::string what;  // Refused: what was refused, plain text
};
// "GET / [HTTP/x]" is the list page, "GET /?f=NAME [HTTP/x]" the report of NAME; the
// version may be missing (a bare "GET /" is served too).
HttpRoute routeRequest(std::string_view requestLine);

// "200 OK", "400 Bad Request", "404 Not Found", "405 Method Not Allowed".
std::string_view statusText(int status);

// The trace files that the list page offers, newest first (equal dates by name): from a
// "LIST" request when profile.remoteHost is set and profile.remotePort is not 0, else
// the regular files of the local directory `dir` whose names end in ".trc". Throws
// std::runtime_error when the directory cannot be read, the "LIST" request fails or a
// modification time cannot be converted to local time.
std::vector<Trcfile> listTraceFiles(const ResProf& profile, const std::string& dir);

// The rows of the list page (listPageRows of listTraceFiles), newest first.
std::vector<std::string> getFilesInDir(const ResProf& profile, const std::string& dir);

// "YYYY/MM/DD hh:mm" of `time` (seconds since 1970-01-01 UTC) in the local time zone.
// Throws std::runtime_error when the time cannot be converted.
std::string ppdate(int64_t time);

// The inverse of percentEncode (report/list_page.h): "%XX" (hex digits of either case)
// becomes that byte, everything else stays.
// A '%' that is not followed by two hex digits makes the whole text invalid: nothing.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace quantrel
