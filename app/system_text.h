// Texts for the messages of the front end's readers and servers: a system error number, a
// byte size. Safe in any thread.
#pragma once

#include <cstddef>
#include <string>

namespace quantrel {

// "256 MiB" for a whole number of mebibytes, else "N bytes": how the limits are named in
// error messages.
std::string byteSizeText(size_t bytes);

// The text of a system error number; safe in any thread.
std::string systemErrorText(int err);

}  // namespace quantrel
