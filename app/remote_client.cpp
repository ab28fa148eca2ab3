// The client of the remote trace-file server: the line reader of its replies (InData) and
// the "LIST" request. Never reads outside a buffer, never splits or drops a line, never
// takes a failed read for the end of the data, never lets a vanished peer kill the process
// (no SIGPIPE), and ends every transfer at its deadline.
#include "app/remote_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "app/system_text.h"

namespace quantrel {

namespace {

std::string errnoText(int err) { return systemErrorText(err); }

std::chrono::milliseconds millisLeft(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::max()) return std::chrono::milliseconds::max();
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

int pollMillis(std::chrono::milliseconds ms) {
  if (ms.count() <= 0) return 0;
  if (ms.count() > 0x7fffffff) return 0x7fffffff;
  return static_cast<int>(ms.count());
}

// Waits until fd is ready for `events` or the limit passes; EINTR restarts the wait with
// what is left of the limit. False on time-out.
bool waitReady(int fd, short events, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, pollMillis(left));
    if (r > 0) return true;  // ready, or an error/hang-up that the next call reports
    if (r == 0) return false;
    if (errno != EINTR) throw std::runtime_error("poll failed: " + errnoText(errno));
  }
}

// Connects to one address within the limit; returns the connected socket or -1 with the
// reason in `why`.
int connectOne(const addrinfo* ai, std::chrono::milliseconds limit, std::string& why) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    why = errnoText(errno);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    why = errnoText(errno);
    ::close(fd);
    return -1;
  }
  int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (r < 0 && errno != EINPROGRESS && errno != EINTR) {
    why = errnoText(errno);
    ::close(fd);
    return -1;
  }
  if (r < 0) {
    bool ready;
    try {
      ready = waitReady(fd, POLLOUT, limit);
    } catch (const std::exception& e) {
      why = e.what();
      ::close(fd);
      return -1;
    }
    if (!ready) {
      why = "connection timed out";
      ::close(fd);
      return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
    if (err != 0) {
      why = errnoText(err);
      ::close(fd);
      return -1;
    }
  }
  if (::fcntl(fd, F_SETFL, flags) < 0) {  // back to blocking; the limits are kept by poll
    why = errnoText(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ======================================================================================
// InData
// ======================================================================================

InDataOptions listingOptions() {
  InDataOptions o;
  o.transferLimit = kListTransferLimit;
  o.maxReplyBytes = kMaxListingBytes;
  return o;
}

InData::InData(std::string_view kind, const std::string& name, uint16_t port, const InDataOptions& options)
    : kind_(kind), opt_(options) {
  if (opt_.blockSize == 0) opt_.blockSize = 1;
  // The transfer's deadline: its own limit from now on, or the caller's when earlier.
  const auto now = std::chrono::steady_clock::now();
  deadline_ = opt_.transferLimit >= std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::time_point::max() - now)
                  ? std::chrono::steady_clock::time_point::max()
                  : now + opt_.transferLimit;
  if (opt_.deadline < deadline_) {
    deadline_ = opt_.deadline;
    outsideDeadline_ = true;
  }
  if (kind_ == "file") {
    peer_ = name;
    int fd;
    do {
      fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw std::runtime_error("cannot open file " + name + ": " + errnoText(errno));
    fd_ = fd;
    ownsFd_ = true;
  } else if (kind_ == "stdin") {
    peer_ = "standard input";
    fd_ = 0;
    ownsFd_ = false;
  } else if (kind_ == "socket") {
    peer_ = name + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) {
      std::string why = rc == EAI_SYSTEM ? errnoText(errno) : ::gai_strerror(rc);
      throw std::runtime_error("cannot resolve host " + name + ": " + why);
    }
    std::string why = "no address";
    int fd = -1;
    for (const addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
      if (millisLeft(deadline_).count() == 0) {
        why = "no time left";
        break;
      }
      fd = connectOne(ai, waitLimit(opt_.connectTimeout), why);
    }
    ::freeaddrinfo(res);
    if (fd < 0) throw std::runtime_error("cannot connect to " + peer_ + ": " + why);
    fd_ = fd;
    ownsFd_ = true;
    isSocket_ = true;
  } else {
    peer_ = kind_;  // no descriptor: the first read reports the end of the data
  }
}

InData::~InData() { close(); }

std::chrono::milliseconds InData::waitLimit(std::chrono::milliseconds step) const {
  return std::min(step, millisLeft(deadline_));
}

void InData::throwPastDeadline() const {
  if (outsideDeadline_)
    throw std::runtime_error("the transfer from " + peer_ + " did not end before the request's deadline");
  const auto ms = opt_.transferLimit.count();
  throw std::runtime_error("the transfer from " + peer_ + " took longer than " +
                           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
}

void InData::close() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
}

void InData::writeStr(std::string_view s) {
  if (!isSocket_) return;
  if (fd_ < 0) throw std::runtime_error("cannot send to " + peer_ + ": connection closed");
  std::string msg;
  msg.reserve(s.size() + 1);
  msg.append(s);
  msg.push_back('\n');
  size_t sent = 0;
  while (sent < msg.size()) {
    const auto limit = waitLimit(opt_.recvTimeout);
    if (!waitReady(fd_, POLLOUT, limit)) {
      if (limit < opt_.recvTimeout) throwPastDeadline();
      throw std::runtime_error("cannot send to " + peer_ + ": timed out");
    }
    // MSG_NOSIGNAL: a peer that went away gives EPIPE here, never a SIGPIPE.
    ssize_t n = ::send(fd_, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    throw std::runtime_error("cannot send to " + peer_ + ": " + errnoText(n < 0 ? errno : EPIPE));
  }
}

size_t InData::readBlock() {
  if (atEnd_ || fd_ < 0) {
    atEnd_ = true;
    return 0;
  }
  if (buf_.size() < opt_.blockSize) buf_.resize(opt_.blockSize);
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buf_.size()) return 0;  // no room: only peek fills the block, and never that far
  for (;;) {
    const auto limit = waitLimit(opt_.recvTimeout);
    if (isSocket_ && !waitReady(fd_, POLLIN, limit)) {
      atEnd_ = true;
      if (limit < opt_.recvTimeout) throwPastDeadline();  // the wait was cut at the deadline
      throw std::runtime_error("receive from " + peer_ + " timed out");
    }
    // Never more than the reply limit lets in, plus one byte to notice a longer reply.
    char* into = buf_.data() + end_;
    size_t want = buf_.size() - end_;
    if (opt_.maxReplyBytes != SIZE_MAX) want = std::min(want, opt_.maxReplyBytes - received_ + 1);
    ssize_t n = isSocket_ ? ::recv(fd_, into, want, 0) : ::read(fd_, into, want);
    if (n > 0) {
      received_ += static_cast<size_t>(n);
      if (received_ > opt_.maxReplyBytes) {
        atEnd_ = true;
        pos_ = end_ = 0;
        throw std::runtime_error("the reply of " + peer_ + " is longer than " + byteSizeText(opt_.maxReplyBytes));
      }
      end_ += static_cast<size_t>(n);
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      atEnd_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (isSocket_ && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;  // spurious wake-up
    int err = errno;
    atEnd_ = true;
    throw std::runtime_error((isSocket_ ? "receive from " : "read error on ") + peer_ + ": " + errnoText(err));
  }
}

void InData::checkLineLimit(size_t more) {
  if (more <= opt_.maxLineBytes && line_.size() <= opt_.maxLineBytes - more) return;
  // The input is over: nothing after a line past the limit is read, and the memory the
  // line took is given back.
  atEnd_ = true;
  pos_ = end_ = 0;
  line_.clear();
  line_.shrink_to_fit();
  throw std::runtime_error("a line from " + peer_ + " is longer than " + byteSizeText(opt_.maxLineBytes));
}

void InData::appendNoCR(const char* p, size_t n) {
  // Carriage returns are not counted against the limit, but the check before the copy
  // keeps the line within it either way.
  checkLineLimit(n - static_cast<size_t>(std::count(p, p + n, '\r')));
  while (n > 0) {
    const void* cr = std::memchr(p, '\r', n);
    if (!cr) {
      line_.append(p, n);
      return;
    }
    const size_t k = static_cast<size_t>(static_cast<const char*>(cr) - p);
    line_.append(p, k);
    p += k + 1;
    n -= k + 1;
  }
}

std::string_view InData::peek(size_t n) {
  if (buf_.size() < std::max(n, opt_.blockSize)) buf_.resize(std::max(n, opt_.blockSize));
  try {
    while (end_ - pos_ < n && readBlock() > 0) {}
  } catch (...) {
    done_ = true;
    throw;
  }
  return std::string_view(buf_.data() + pos_, std::min(n, end_ - pos_));
}

std::optional<std::string_view> InData::getLine() {
  if (done_) return std::nullopt;
  try {
    return nextLine();
  } catch (...) {
    done_ = true;  // after an error the input is over
    throw;
  }
}

std::optional<std::string_view> InData::nextLine() {
  // The data is split at every line end and every piece is a line, the last one included
  // (empty when the data ends with a line end); after it comes the end marker.
  line_.clear();
  bool carrying = false;
  for (;;) {
    if (pos_ < end_) {
      const char* base = buf_.data() + pos_;
      const size_t left = end_ - pos_;
      if (const void* nl = std::memchr(base, '\n', left)) {
        const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - base);
        pos_ += len + 1;
        if (!carrying && !std::memchr(base, '\r', len)) {
          checkLineLimit(len);
          return std::string_view(base, len);
        }
        appendNoCR(base, len);
        return std::string_view(line_);
      }
      appendNoCR(base, left);
      carrying = true;
      pos_ = end_;
    }
    if (readBlock() == 0) {  // the last piece; then the end marker
      done_ = true;
      return std::string_view(line_);
    }
  }
}

// ======================================================================================
// Remote listing
// ======================================================================================

namespace {

int64_t toInt64(std::string_view text, const char* what, std::string_view line) {
  int64_t v = 0;
  const char* b = text.data();
  const char* e = text.data() + text.size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (text.empty() || ec != std::errc() || p != e) {
    const char* wrong = ec == std::errc::result_out_of_range ? "\" is out of range" : "\" is not a decimal integer";
    throw std::runtime_error(std::string("conversion error in the trace server's file list: the ") + what + " \"" +
                             std::string(text) + wrong + " (line \"" + std::string(line) + "\")");
  }
  return v;
}

}  // namespace

std::vector<RemoteFile> listRemoteFiles(const std::string& host, uint16_t port, const std::string& dir,
                                        const InDataOptions& options) {
  InData in("socket", host, port, options);
  in.writeStr("LIST " + dir);
  std::vector<RemoteFile> files;
  auto status = in.getLine();
  if (status && status->substr(0, 5) == "ERROR") {
    std::string msg(status->size() > 6 ? status->substr(6) : std::string_view{});
    in.close();
    throw TraceServerError(msg);
  }
  static constexpr std::string_view kSep = "***";
  while (auto l = in.getLine()) {
    const std::string_view line = *l;
    std::string_view field[3];
    size_t count = 0, start = 0;
    for (;;) {
      size_t at = line.find(kSep, start);
      std::string_view piece = line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
      if (count < 3) field[count] = piece;
      ++count;
      if (at == std::string_view::npos) break;
      start = at + kSep.size();
    }
    if (count != 3) continue;
    RemoteFile f;
    f.size = toInt64(field[0], "size", line);
    f.mtime = toInt64(field[1], "modification time", line);
    f.name = std::string(field[2]);
    files.push_back(std::move(f));
  }
  in.close();
  return files;
}

}  // namespace quantrel
