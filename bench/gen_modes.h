// gen_modes.h: the trace shapes of gen_trace besides its statement catalogue (gen_trace.cpp).
// Each writes one whole trace to `f` and never closes it; the same seed gives the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace gen {

// Literal SQL (gen_literal.cpp): an application that writes its values into the statement
// text, so that nearly every parse is a text of its own that the aggregate option folds
// into a template; partitioned tables give one template hundreds of plans; the binds that
// remain are new almost every execution. Writes until the output holds `bytes` bytes.
void writeLiteralTrace(uint64_t seed, uint64_t bytes, std::FILE* f);

// Distinct wait events (gen_events.cpp): `events` wait-event names, each its own, in WAIT
// lines of a few statements, for the program's memory per event.
void writeEventsTrace(uint64_t seed, uint64_t events, std::FILE* f);

}  // namespace gen
