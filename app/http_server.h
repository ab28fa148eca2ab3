// The HTTP mode (--server): a small single-threaded HTTP/1.0 server that lists the trace
// files of the current directory (or of the remote trace server) and renders the chosen
// one as the HTML report, through the same parse-and-print road as a command-line run.
// It never opens or requests a file that its list page does not offer at that moment, and
// no client (silent, slow, or gone mid-report) can stop it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace quantrel {

// One row of the list page.
struct Trcfile {
  std::string name;  // the file name
  int64_t size = 0;  // bytes
  std::string date;  // the modification time as ppdate writes it
};

// The HTTP mode: opens the listening socket at ctx.profile->listenPort, writes the banner
// on standard error and serves one connection at a time, each with a fresh analysis
// object that copies the main object's options. Returns only when the listening socket
// cannot be opened or becomes unusable, with the exit status 1 (the failure is described
// on standard error by then).
int runServer(RunContext& ctx);

// The trace files that the list page offers, newest first (equal dates by name): from a
// "LIST" request when profile.remoteHost is set and profile.remotePort is not 0, else
// the regular files of the local directory `dir` whose names end in ".trc". Throws
// std::runtime_error when the directory cannot be read, the "LIST" request fails or a
// modification time cannot be converted to local time.
std::vector<Trcfile> listTraceFiles(const ResProf& profile, const std::string& dir);

// The rows of the list page, each a finished HTML table row, newest first.
std::vector<std::string> getFilesInDir(const ResProf& profile, const std::string& dir);

// "YYYY/MM/DD hh:mm" of `time` (seconds since 1970-01-01 UTC) in the local time zone.
// Throws std::runtime_error when the time cannot be converted.
std::string ppdate(int64_t time);

// The size of a file for the list page: "N b" up to 10 KiB, then whole "K", "M" and "G"
// (truncated, with thousands separators) above 10 KiB, 10 MiB and 10 GiB.
std::string ppsize(int64_t size);

// The form of a file name inside a link's query: every byte except letters, digits and
// "-._~" as "%XX".
std::string percentEncode(std::string_view text);
// The inverse: "%XX" (hex digits of either case) becomes that byte, everything else stays.
// A '%' that is not followed by two hex digits makes the whole text invalid: nothing.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace quantrel
