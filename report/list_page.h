// The list page of the HTTP mode: the trace files on offer, newest first, each a link to
// its report. The front end finds the files (a local directory or the remote trace
// server); the rows and the page are made here. A file name enters a row only escaped, and
// its link only percent-encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quantrel {

// One row of the list page.
struct Trcfile {
  std::string name;  // the file name
  int64_t size = 0;  // bytes
  std::string date;  // the modification time as ppdate writes it
};

// The rows of the list page, each a finished HTML table row, in the order of `files`.
std::vector<std::string> listPageRows(const std::vector<Trcfile>& files);

// The size of a file for the list page: "N b" up to 10 KiB, then whole "K", "M" and "G"
// (truncated, with thousands separators) above 10 KiB, 10 MiB and 10 GiB.
std::string ppsize(int64_t size);

// The form of a file name inside a link's query: every byte except letters, digits and
// "-._~" as "%XX". The HTTP mode decodes it again from the request (percentDecode).
std::string percentEncode(std::string_view text);

}  // namespace quantrel
