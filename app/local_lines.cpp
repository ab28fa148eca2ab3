// The line source of a local trace: one read(2) of a large block at a time, split at '\n'
// with memchr. Never reads outside its block, never splits or drops a line, never takes a
// failed read for the end of the data; a line longer than the limit is an error.
#include "app/local_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "app/system_text.h"

namespace quantrel {

LocalLines LocalLines::openFile(const std::string& path, size_t blockSize) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error("cannot open file " + path + ": " + systemErrorText(errno));
  LocalLines l;
  l.fd_ = fd;
  l.ownsFd_ = true;
  l.name_ = path;
  l.blockSize_ = std::max<size_t>(blockSize, 1);
  return l;
}

LocalLines LocalLines::openStdin(size_t blockSize) {
  LocalLines l;
  l.fd_ = 0;
  l.ownsFd_ = false;
  l.name_ = "standard input";
  l.blockSize_ = std::max<size_t>(blockSize, 1);
  return l;
}

LocalLines LocalLines::fromMemory(std::string_view data) {
  LocalLines l;
  l.memMode_ = true;
  l.mem_ = data;
  l.name_ = "memory";
  return l;
}

LocalLines::LocalLines(LocalLines&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      ownsFd_(std::exchange(o.ownsFd_, false)),
      eof_(std::exchange(o.eof_, true)),
      mem_(std::exchange(o.mem_, std::string_view{})),
      memMode_(o.memMode_),
      name_(std::move(o.name_)),
      buf_(std::move(o.buf_)),
      blockSize_(o.blockSize_),
      pos_(std::exchange(o.pos_, 0)),
      end_(std::exchange(o.end_, 0)),
      carry_(std::move(o.carry_)),
      maxLine_(o.maxLine_) {}

LocalLines& LocalLines::operator=(LocalLines&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    ownsFd_ = std::exchange(o.ownsFd_, false);
    eof_ = std::exchange(o.eof_, true);
    mem_ = std::exchange(o.mem_, std::string_view{});
    memMode_ = o.memMode_;
    name_ = std::move(o.name_);
    buf_ = std::move(o.buf_);
    blockSize_ = o.blockSize_;
    pos_ = std::exchange(o.pos_, 0);
    end_ = std::exchange(o.end_, 0);
    carry_ = std::move(o.carry_);
    maxLine_ = o.maxLine_;
  }
  return *this;
}

LocalLines::~LocalLines() { close(); }

void LocalLines::close() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
  eof_ = true;
  pos_ = end_ = 0;
  if (memMode_) mem_ = {};
  // Nothing more is read: the block and a gathered line give their memory to the report.
  buf_.reset();
  carry_ = std::string();
}

size_t LocalLines::fill() {
  pos_ = end_ = 0;
  if (eof_ || fd_ < 0) {
    eof_ = true;
    return 0;
  }
  if (!buf_) buf_.reset(new char[blockSize_]);  // once: the block is reused
  for (;;) {
    ssize_t n = ::read(fd_, buf_.get(), blockSize_);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return end_;
    }
    if (n == 0) {
      eof_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    int err = errno;
    eof_ = true;
    throw std::runtime_error("read error on " + name_ + ": " + systemErrorText(err));
  }
}

void LocalLines::failLineLimit() {
  // The input is over, and the memory the line took is given back.
  eof_ = true;
  pos_ = end_ = 0;
  carry_.clear();
  carry_.shrink_to_fit();
  throw std::runtime_error("a line of " + name_ + " is longer than " + byteSizeText(maxLine_));
}

bool LocalLines::next(std::string_view& line) {
  // Common path: the whole line lies in the current block (in memory mode end_ stays 0).
  if (pos_ < end_) {
    const char* base = buf_.get() + pos_;
    const size_t left = end_ - pos_;
    if (const void* nl = std::memchr(base, '\n', left)) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - base);
      if (len > maxLine_) failLineLimit();  // only a limit below the block size meets this
      line = std::string_view(base, len);
      pos_ += len + 1;
      return true;
    }
  }
  return memMode_ ? nextInMemory(line) : nextAcrossBlocks(line);
}

bool LocalLines::nextLines(std::string_view& lines) {
  // A lowered line limit needs every line measured: one at a time then.
  if (maxLine_ < blockSize_) return next(lines);
  if (memMode_) {
    if (pos_ >= mem_.size()) return false;
    lines = mem_.substr(pos_);
    pos_ = mem_.size();
    return true;
  }
  if (pos_ < end_) {
    // Up to the block's last line end; the part line after it is gathered by next.
    const char* base = buf_.get() + pos_;
    if (const void* nl = ::memrchr(base, '\n', end_ - pos_)) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - base) + 1;
      lines = std::string_view(base, len);
      pos_ += len;
      return true;
    }
  }
  return nextAcrossBlocks(lines);
}

bool LocalLines::nextInMemory(std::string_view& line) {
  if (pos_ >= mem_.size()) return false;
  const char* base = mem_.data() + pos_;
  const size_t left = mem_.size() - pos_;
  const void* nl = std::memchr(base, '\n', left);
  if (nl) {
    const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - base);
    line = std::string_view(base, len);
    pos_ += len + 1;
  } else {
    line = std::string_view(base, left);
    pos_ = mem_.size();
  }
  return true;
}

bool LocalLines::nextAcrossBlocks(std::string_view& line) {
  // The rest of the block holds no line end: gather the line across blocks, up to the
  // line limit.
  carry_.clear();
  bool carrying = false;
  auto gather = [this](const char* p, size_t n) {
    if (n > maxLine_ - carry_.size()) failLineLimit();
    carry_.append(p, n);
  };
  if (pos_ < end_) {
    gather(buf_.get() + pos_, end_ - pos_);
    carrying = true;
  }
  for (;;) {
    if (fill() == 0) {
      if (!carrying) return false;
      line = carry_;
      return true;
    }
    const char* base = buf_.get();
    if (const void* nl = std::memchr(base, '\n', end_)) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - base);
      pos_ = len + 1;
      if (!carrying) {
        if (len > maxLine_) failLineLimit();  // only a limit below the block size meets this
        line = std::string_view(base, len);
        return true;
      }
      gather(base, len);
      line = carry_;
      return true;
    }
    gather(base, end_);
    carrying = true;
    pos_ = end_;
  }
}

}  // namespace quantrel
