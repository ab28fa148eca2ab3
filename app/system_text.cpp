// Texts for the messages of the front end's readers and servers.
#include "app/system_text.h"

#include <cstring>

namespace quantrel {

namespace {

// strerror_r in either of its two forms: the text of an error, safe in any thread.
[[maybe_unused]] const char* errorText(int rc, const char* buf) { return rc == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* errorText(const char* text, const char*) { return text; }

}  // namespace

std::string systemErrorText(int err) {
  char buf[256] = "";
  return errorText(::strerror_r(err, buf, sizeof buf), buf);
}

std::string byteSizeText(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace quantrel
