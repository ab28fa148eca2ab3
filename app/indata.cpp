// Line readers over the trace input. (stub)
#include "app/indata.h"

#include <stdexcept>

namespace quantrel {
// Every call throws, whatever the path, and the message names the path.
LocalLines LocalLines::openFile(const std::string& path) { throw std::runtime_error("cannot open " + path); }
LocalLines LocalLines::openStdin() { return LocalLines(); }
// Keeps only the view, not a copy, so the caller's data must outlive the reader.
LocalLines LocalLines::fromMemory(std::string_view data) { LocalLines l; l.memMode_ = true; l.mem_ = data; return l; }
LocalLines::LocalLines(LocalLines&&) noexcept = default;
LocalLines& LocalLines::operator=(LocalLines&&) noexcept = default;
LocalLines::~LocalLines() = default;
// Reports the end at once and leaves the line untouched.
bool LocalLines::next(std::string_view&) { return false; }
void LocalLines::close() {}
InData::InData(std::string_view kind, const std::string&, uint16_t) : kind_(kind) {}
InData::~InData() = default;
void InData::writeStr(std::string_view) {}
void InData::close() {}
// Gives the end marker on the first call, with no empty line before it.
std::optional<std::string_view> InData::getLine() { return std::nullopt; }
bool InData::readBlock() { return false; }
// Any host, port and directory give an empty list; nothing is contacted.
std::vector<RemoteFile> listRemoteFiles(const std::string&, uint16_t, const std::string&) { return {}; }
}  // namespace quantrel
