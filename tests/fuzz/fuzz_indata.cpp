// Fuzz target of the line readers: whatever the bytes, LocalLines (file, memory) and InData
// (file) give back exactly the input, cut at line ends as each reader's rules say, stop at
// the first line past a line limit, and never read outside their buffers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_lines.h"
#include "app/remote_client.h"
#include "app/system_text.h"

namespace {

// The temporary file that the readers open by name. An in-memory file (memfd) when the
// system has one, as a disk file costs milliseconds per run on some systems; a file in
// TMPDIR otherwise. Rewritten for every input.
struct TempFile {
  int fd = -1;
  std::string path;
  TempFile() {
    fd = static_cast<int>(::memfd_create("fuzz_indata", MFD_CLOEXEC));
    if (fd >= 0) {
      path = "/proc/self/fd/" + std::to_string(fd);
      if (::access(path.c_str(), R_OK) == 0) return;
      ::close(fd);
    }
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_indata.XXXXXX";
    fd = ::mkstemp(path.data());
    if (fd < 0) std::abort();
    ::unlink(path.c_str());  // gone when the process ends; opened again through /proc
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void write(const uint8_t* data, size_t size) const {
    if (::ftruncate(fd, 0) != 0) std::abort();
    size_t at = 0;
    while (at < size) {
      ssize_t n = ::pwrite(fd, data + at, size - at, static_cast<off_t>(at));
      if (n <= 0) std::abort();
      at += static_cast<size_t>(n);
    }
  }
};

// LocalLines: the lines joined with '\n' are the input less one final '\n'.
void checkLocal(quantrel::LocalLines& in, std::string_view input) {
  std::string joined;
  std::string_view line;
  bool first = true;
  while (in.next(line)) {
    if (line.find('\n') != std::string_view::npos) std::abort();
    if (!first) joined += '\n';
    joined.append(line);
    first = false;
  }
  if (in.next(line)) std::abort();  // the end repeats
  std::string_view expect = input;
  if (!expect.empty() && expect.back() == '\n') expect.remove_suffix(1);
  if (joined != expect) std::abort();
  if (first != input.empty()) std::abort();  // only an empty input gives no line
}

// InData: every piece between line ends, carriage returns dropped, the last piece too.
void checkInData(quantrel::InData& in, std::string_view input) {
  std::string joined;
  bool first = true;
  while (auto line = in.getLine()) {
    if (line->find('\n') != std::string_view::npos || line->find('\r') != std::string_view::npos) std::abort();
    if (!first) joined += '\n';
    joined.append(*line);
    first = false;
  }
  if (first) std::abort();  // at least one line, even for an empty input
  if (in.getLine()) std::abort();
  std::string expect;
  for (char c : input)
    if (c != '\r') expect += c;
  if (joined != expect) std::abort();
}

// The lines a reader must give: the pieces between line ends (InData: carriage returns
// dropped, and the piece after a final line end too).
std::vector<std::string> expectedLines(std::string_view input, bool inData) {
  std::string text;
  for (char c : input)
    if (!inData || c != '\r') text += c;
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      if (inData || start < text.size()) lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// With a line limit: the lines come as without one, up to the first line longer than the
// limit, which ends the input with an error; no line longer than the limit comes out.
template <class Next>
void checkLimited(Next next, const std::vector<std::string>& expected, size_t limit) {
  size_t i = 0;
  try {
    std::string_view line;
    while (next(line)) {
      if (i >= expected.size() || line != expected[i] || line.size() > limit) std::abort();
      ++i;
    }
    for (const std::string& l : expected)
      if (l.size() > limit) std::abort();  // a long line went by without an error
  } catch (const std::runtime_error&) {
    if (i >= expected.size() || expected[i].size() <= limit) std::abort();
    std::string_view line;
    if (next(line)) std::abort();  // the input is over after the error
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Small blocks make lines straddle reads; very small ones only on short inputs, as each
  // block is a system call.
  const size_t smallBlock = size == 0 ? 1 : size <= 512 ? 1 + data[0] % 16 : 16 + data[0] % 241;

  {
    auto in = quantrel::LocalLines::fromMemory(input);
    checkLocal(in, input);
  }
  static const TempFile file;
  file.write(data, size);
  const std::string& path = file.path;
  // A block larger than the input takes the same road as the default 1 MiB block.
  for (size_t block : {size + 1, smallBlock}) {
    auto in = quantrel::LocalLines::openFile(path, block);
    checkLocal(in, input);
  }
  for (size_t block : {size + 1, smallBlock}) {
    quantrel::InDataOptions opt;
    opt.blockSize = block;
    quantrel::InData in("file", path, 0, opt);
    // A look at the start first takes nothing away.
    const size_t look = size == 0 ? 0 : data[size - 1] % 9;
    if (in.peek(look) != input.substr(0, look)) std::abort();
    checkInData(in, input);
  }

  const size_t limit = size < 2 ? 0 : data[1] % 40;
  {
    auto in = quantrel::LocalLines::openFile(path, smallBlock);
    in.setLineLimit(limit);
    checkLimited([&](std::string_view& l) { return in.next(l); }, expectedLines(input, false), limit);
  }
  {
    quantrel::InDataOptions opt;
    opt.blockSize = smallBlock;
    opt.maxLineBytes = limit;
    quantrel::InData in("file", path, 0, opt);
    checkLimited(
        [&](std::string_view& l) {
          auto got = in.getLine();
          if (got) l = *got;
          return got.has_value();
        },
        expectedLines(input, true), limit);
  }
  return 0;
}
