// The run driver: turns one trace file into one report. It opens the output of a
// command-line run and the trace input (local file, standard input or a file of the remote
// trace server), has the analysis object parse it (once per session with --sessionid=all),
// and prints the report's sections in their fixed order. It is the one place where the
// errors of a parse or of the report are caught and reported.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"

namespace quantrel {

// Chooses ctx.outputName (element 2 of the arguments, else "-") and opens the output of
// ctx.profile: ctx.output, which the profile's outFile points at. An output that would be
// the trace file itself gets an extension (".txt", ".html", ".out") so that the trace is
// never overwritten; a name that is the trace even so (a link to it under the name with
// the extension) is refused before anything is written. "-" is standard output.
// Throws std::runtime_error(name + " cannot be opened for writing"), followed by
// ": it is the trace file ..." for the refusal.
void openOutputFile(RunContext& ctx);

// Opens the trace input `name` as the line source profile.inData: the reply to a "GET"
// request to the remote trace server when profile.remoteHost is set (InData), standard
// input for "-", else the local file (LocalLines; in the HTTP mode, profile.serverMode, a
// regular file only). Throws std::runtime_error when the source cannot be opened or
// reached, TraceServerError when the server refuses the file.
void openInputFile(ResProf& profile, const std::string& name);

// Parses the opened input into `profile` and writes the whole report through its output
// buffer. Every error of the parse and the report is caught and reported here. Returns
// false when the run did not give its report: the trace held no usable data (the error
// page is written and flushed by then), or an error was caught (reported on standard
// error, or as an alert in the page). A command-line run then closes the output and
// exits with status 1; the HTTP mode just ends the request.
bool parseNprint(RunContext& ctx, ResProf& profile, const std::string& name);

// The part of a path after its last "/" (the whole text when it has none).
std::string_view baseName(std::string_view path);

}  // namespace quantrel
