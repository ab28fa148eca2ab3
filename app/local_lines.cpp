// The line source of a local trace: one read(2) of a large block at a time, split at '\n'
// with memchr; a regular file's blocks are read a few ahead by a thread of their own, which
// finds their line ends too and parses their call, wait, plan-row and statement-header
// lines for the analysis. Never reads outside its block, never splits or drops a line,
// never takes a failed read for the end of the data; a line longer than the limit is an
// error.
#include "app/local_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/system_text.h"

namespace quantrel {

namespace {

// One read(2), retried when a signal interrupts it: the bytes read, 0 at the end of the
// data, -1 with errno set on a failure.
ssize_t readBlock(int fd, char* buf, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

// The blocks of a regular file, read in order by a thread of their own into a ring of
// buffers. The reader keeps up to all but one of them filled ahead; the one handed out
// last stays the caller's until it asks for the next. It also finds each block's line ends
// there, beside the analysis, which then need not search for them. Only regular files
// come here: their reads never wait for a writer, so stopping the thread never waits for
// more than one read.
class ReadAhead {
 public:
  // Throws std::system_error when no thread can be started.
  // The offsets of a block's line ends are 32-bit.
  static constexpr size_t kMaxBlockSize = size_t{1} << 31;

  ReadAhead(int fd, size_t blocks, size_t blockSize)
      : fd_(fd), blockSize_(std::min(blockSize, kMaxBlockSize)), len_(blocks, 0), ends_(blocks), prepared_(blocks) {
    for (size_t i = 0; i < blocks; ++i) blocks_.emplace_back(new char[blockSize_]);
    thread_ = std::thread([this] { run(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // The next block: its bytes and their number, the offsets of its line ends and the
  // records of its lines parsed ahead. The block handed out before goes back to the
  // reader. False at the end of the data, with `err` the errno of a failed read (0 at a
  // plain end).
  bool take(const char*& data, size_t& n, const uint32_t*& ends, size_t& nEnds, const PreparedLines*& prepared,
            int& err) {
    std::unique_lock<std::mutex> l(m_);
    if (holding_) {
      ++taken_;
      holding_ = false;
      // A reader that found the ring full is woken once half of it is free again, not
      // for every block given back: it then reads those blocks in one go.
      if (readerWaiting_ && 2 * (filled_ - taken_) <= blocks_.size()) cv_.notify_all();
    }
    cv_.wait(l, [this] { return filled_ > taken_ || done_; });
    if (filled_ == taken_) {
      err = err_;
      return false;
    }
    const size_t b = taken_ % blocks_.size();
    data = blocks_[b].get();
    n = len_[b];
    ends = ends_[b].data();
    nEnds = ends_[b].size();
    prepared = &prepared_[b];
    holding_ = true;
    return true;
  }

 private:
  void run() {
    for (size_t i = 0;; ++i) {
      {
        std::unique_lock<std::mutex> l(m_);
        // Block i shares its buffer with block i - blocks, which must have been given back.
        readerWaiting_ = true;
        cv_.wait(l, [&] { return stop_ || i - taken_ < blocks_.size(); });
        readerWaiting_ = false;
        if (stop_) return;
      }
      const size_t b = i % blocks_.size();
      const ssize_t n = readBlock(fd_, blocks_[b].get(), blockSize_);
      const int err = n < 0 ? errno : 0;
      if (n > 0) {
        findLineEnds(blocks_[b].get(), static_cast<size_t>(n), ends_[b]);
        prepareLines(blocks_[b].get(), ends_[b], prepared_[b]);
      }
      {
        std::lock_guard<std::mutex> l(m_);
        if (n > 0) {
          len_[b] = static_cast<size_t>(n);
          ++filled_;
        } else {
          done_ = true;
          err_ = err;
        }
      }
      cv_.notify_all();
      if (n <= 0) return;
    }
  }

  static void findLineEnds(const char* data, size_t n, std::vector<uint32_t>& ends) {
    ends.clear();
    for (const char* p = data; const void* nl = std::memchr(p, '\n', n - static_cast<size_t>(p - data));) {
      const char* at = static_cast<const char*>(nl);
      ends.push_back(static_cast<uint32_t>(at - data));
      p = at + 1;
    }
  }

  // The block's whole lines (the part line after its last line end is gathered across
  // blocks by the caller, out of this block) parsed ahead of the analysis.
  static void prepareLines(const char* data, const std::vector<uint32_t>& ends, PreparedLines& prepared) {
    if (ends.empty()) {
      prepared.clear();
      return;
    }
    LineRun run;
    run.text = std::string_view(data, size_t{ends.back()} + 1);
    run.base = data;
    run.ends = ends.data();
    run.count = ends.size();
    prepared.prepare(run);
  }

  const int fd_;
  const size_t blockSize_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<size_t> len_;                  // bytes in each buffer
  std::vector<std::vector<uint32_t>> ends_;  // the offsets of each buffer's line ends
  std::vector<PreparedLines> prepared_;      // each buffer's lines parsed ahead
  std::mutex m_;
  std::condition_variable cv_;
  size_t filled_ = 0, taken_ = 0;  // blocks read so far, and given back so far
  bool holding_ = false;           // the caller holds block taken_
  bool done_ = false;              // the reader has stopped: end of data or err_
  bool readerWaiting_ = false;     // the reader waits for a block to be given back
  bool stop_ = false;
  int err_ = 0;
  std::thread thread_;
};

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

LocalLines LocalLines::openRegularFile(const std::string& path) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, which may never come.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error("cannot open file " + path + ": " + systemErrorText(errno));
  struct stat st;
  const int statErr = ::fstat(fd, &st) != 0 ? errno : 0;
  if (statErr != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot open file " + path + ": " +
                             (statErr != 0 ? systemErrorText(statErr) : std::string("not a regular file")));
  }
  // Reads of a regular file do not wait in any case; without the flag they go on exactly
  // as those of openFile.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  LocalLines l;
  l.fd_ = fd;
  l.ownsFd_ = true;
  l.name_ = path;
  l.blockSize_ = kFileBlockSize;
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
      ahead_(std::move(o.ahead_)),
      block_(std::exchange(o.block_, nullptr)),
      ends_(std::exchange(o.ends_, nullptr)),
      nEnds_(std::exchange(o.nEnds_, 0)),
      prepared_(std::exchange(o.prepared_, nullptr)),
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
    ahead_ = std::move(o.ahead_);
    block_ = std::exchange(o.block_, nullptr);
    ends_ = std::exchange(o.ends_, nullptr);
    nEnds_ = std::exchange(o.nEnds_, 0);
    prepared_ = std::exchange(o.prepared_, nullptr);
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
  ahead_.reset();  // the reader thread stops before its file closes
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
  eof_ = true;
  pos_ = end_ = 0;
  if (memMode_) mem_ = {};
  // Nothing more is read: the blocks and a gathered line give their memory to the report.
  buf_.reset();
  dropBlock();
  carry_ = std::string();
}

void LocalLines::dropBlock() {
  block_ = nullptr;
  ends_ = nullptr;
  nEnds_ = 0;
  prepared_ = nullptr;
}

size_t LocalLines::fill() {
  pos_ = end_ = 0;
  ends_ = nullptr;
  nEnds_ = 0;
  prepared_ = nullptr;
  if (eof_ || fd_ < 0) {
    eof_ = true;
    return 0;
  }
  if (!buf_ && !ahead_) startReadAhead();
  int err = 0;
  if (ahead_) {
    size_t n = 0;
    if (ahead_->take(block_, n, ends_, nEnds_, prepared_, err)) return end_ = n;
  } else {
    if (!buf_) buf_.reset(new char[blockSize_]);  // once: the block is reused
    block_ = buf_.get();
    const ssize_t n = readBlock(fd_, buf_.get(), blockSize_);
    if (n > 0) return end_ = static_cast<size_t>(n);
    if (n < 0) err = errno;
  }
  // The input is over: the reader thread has stopped, and is joined now rather than at
  // close, which an error on the way out may never reach.
  eof_ = true;
  ahead_.reset();
  dropBlock();
  if (err != 0) throw std::runtime_error("read error on " + name_ + ": " + systemErrorText(err));
  return 0;
}

void LocalLines::startReadAhead() {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
  try {
    // Standard input redirected from a file reads ahead too, in a file's blocks: the
    // same memory as its one block.
    ahead_ = std::make_unique<ReadAhead>(fd_, kAheadBlocks, std::min(blockSize_, kFileBlockSize));
  } catch (const std::system_error&) {
    // No thread to be had: the file is read here, block by block, all the same.
  }
}

void LocalLines::failLineLimit() {
  // The input is over, and the memory the line took is given back.
  eof_ = true;
  ahead_.reset();
  dropBlock();
  pos_ = end_ = 0;
  carry_.clear();
  carry_.shrink_to_fit();
  throw std::runtime_error("a line of " + name_ + " is longer than " + byteSizeText(maxLine_));
}

bool LocalLines::next(std::string_view& line) {
  // Common path: the whole line lies in the current block (in memory mode end_ stays 0).
  if (pos_ < end_) {
    const char* base = block_ + pos_;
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
    const char* base = block_ + pos_;
    if (const void* nl = ::memrchr(base, '\n', end_ - pos_)) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - base) + 1;
      lines = std::string_view(base, len);
      pos_ += len;
      return true;
    }
  }
  return nextAcrossBlocks(lines);
}

bool LocalLines::nextRun(LineRun& run) {
  // The line ends the reader thread found, from the first one at or after pos_ (the line
  // before it may have been taken by next, or gathered across blocks) to the block's last.
  if (nEnds_ != 0 && pos_ < end_ && maxLine_ >= blockSize_) {
    const uint32_t* const last = ends_ + nEnds_;
    const uint32_t* first = std::lower_bound(ends_, last, static_cast<uint32_t>(pos_));
    if (first != last) {
      const size_t stop = size_t{last[-1]} + 1;
      run.text = std::string_view(block_ + pos_, stop - pos_);
      run.base = block_;
      run.ends = first;
      run.count = static_cast<size_t>(last - first);
      run.prepared = prepared_;
      pos_ = stop;
      return true;
    }
  }
  return LineSource::nextRun(run);  // nextLines' run, without line ends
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
    gather(block_ + pos_, end_ - pos_);
    carrying = true;
  }
  for (;;) {
    if (fill() == 0) {
      if (!carrying) return false;
      line = carry_;
      return true;
    }
    const char* base = block_;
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
