// A stand-in for the remote trace-file server, for tests: listens on 127.0.0.1 on a port
// that the kernel chooses (or a given one), serves one request line per connection in a
// background thread, one connection at a time, and stops cleanly in its destructor.
//   "LIST dir"  -> "OK" and one "size***mtime***name" line per regular file of the directory
//   "GET name"  -> the bytes of the file, nothing in front
// Anything it cannot serve gets the one line "ERROR:" + a message. It only ever reads regular
// files directly inside its own directory: names with "/" or ".." are refused.
// Test modes shape the reply (slow delivery, a close or reset mid-line, canned bytes, ...).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quantrel::test {

class VondrelStandin {
 public:
  enum class Mode {
    Normal,        // the reply as it is
    Error,         // every request: "ERROR:" + errorMessage
    Slow,          // the reply in slowChunk-byte sends with slowPause between them
    CloseMidLine,  // the first cutAfter bytes of the reply, then an orderly close
    ResetMidLine,  // the first cutAfter bytes, a pause, then a reset (RST) of the connection
    BadSize,       // LIST: the normal reply plus one line whose size is "12x"
    Raw,           // every request: rawReply, byte for byte
    Silent,        // reads the request, sends nothing, waits until the client goes away
    Hangup,        // closes each connection at once, without reading the request
    EndlessLine,   // rawReply, then one line that never ends, until the client goes away
    EndlessList,   // "OK", then file lines without end, until the client goes away
    RefuseGet,     // LIST as usual; GET: "ERROR:" + errorMessage
  };

  // `dir` is the directory it serves; `port` 0 lets the kernel choose. Throws on failure.
  explicit VondrelStandin(std::string dir, uint16_t port = 0);
  ~VondrelStandin();
  VondrelStandin(const VondrelStandin&) = delete;
  VondrelStandin& operator=(const VondrelStandin&) = delete;

  uint16_t port() const { return port_; }

  // Settings apply to the connections accepted after the call.
  void setMode(Mode m);
  void setRawReply(std::string bytes);
  void setErrorMessage(std::string msg);
  void setSlow(size_t chunk, std::chrono::microseconds pause);
  void setCutAfter(size_t bytes);

  std::vector<std::string> requests() const;  // request lines received so far, in order
  size_t connections() const { return connections_.load(); }
  // Bytes sent by the endless modes on their last connection (a measure of how much the
  // client took before it gave up).
  size_t endlessBytesSent() const { return endlessSent_.load(); }
  // How many bytes the kernel may hold between the stand-in and a client that has stopped
  // reading: the largest send buffer plus the largest receive buffer that TCP may grow to
  // on this machine. A client that stops at a limit leaves the stand-in at most this far
  // past it.
  static size_t inFlightAllowance();

 private:
  struct Settings {
    Mode mode = Mode::Normal;
    std::string rawReply;
    std::string errorMessage = "request refused";
    size_t slowChunk = 7;
    std::chrono::microseconds slowPause{200};
    size_t cutAfter = 0;
  };
  void run();
  void serve(int fd);
  std::string replyFor(const std::string& request, const Settings& s) const;
  bool sendAll(int fd, const char* p, size_t n) const;  // false when the peer went away or we stop
  bool waitReadable(int fd, int timeoutMs) const;       // false on time-out or stop

  std::string dir_;
  uint16_t port_ = 0;
  int listenFd_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;  // self-pipe: the destructor wakes the thread
  std::atomic<bool> stop_{false};
  std::atomic<size_t> connections_{0};
  std::atomic<size_t> endlessSent_{0};
  mutable std::mutex mu_;
  Settings settings_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace quantrel::test
