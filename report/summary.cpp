// The session summary, the first section of the report: what was analysed (instance,
// node, release, session ids), how many statements and transactions, and in HTML two
// hidden counters and the box of report shortcuts. Every header value and session id comes
// from the trace and is escaped in HTML.
#include <array>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "report/html.h"
#include "report/page_links.h"

namespace quantrel {

void ResProf::printSummary(bool allSessions) {
  const bool htmlForm = isHtml();
  auto outside = [htmlForm](std::string_view text) { return htmlForm ? html::escape(text) : std::string(text); };

  if (htmlForm) {
    pr("<div class=leftbox>");
    pr("<div class=sectionTitleTop>Session Summary</div>");
  } else {
    pr("\nSession Summary\n" + std::string(50, '='));
  }

  if (instanceName != kNA) pr("Instance Name: " + outside(instanceName) + lineBreak);
  if (nodeName != kNA) pr("Node Name: " + outside(nodeName) + lineBreak);
  if (dbRelease != kNA) pr("Oracle Release: " + outside(dbRelease) + lineBreak);

  // otherSessionIds is an ordered set: its keys come out sorted bytewise.
  if (allSessions) {
    std::string line = "Session IDs: all (" + outside(currentSessionId);
    for (const std::string& sid : otherSessionIds) line += "; " + outside(sid);
    pr(line + ")" + lineBreak);
  } else if (!currentSessionId.empty()) {
    std::string line = "Session ID: " + outside(currentSessionId);
    if (!otherSessionIds.empty()) {
      line += " (other Session IDs in this trace: ";
      bool first = true;
      for (const std::string& sid : otherSessionIds) {
        if (!first) line += "; ";
        first = false;
        line += outside(sid);
      }
      line += ")";
    }
    pr(line + lineBreak);
  }

  // Statements that failed to parse are not in `statements` and are not counted; RPC
  // pseudo statements (uid -1) count as user statements.
  int64_t total = 0, user = 0;
  statements.forEach([&](Sym, const PICRecord& r) {
    ++total;
    if (r.uid != 0) ++user;
  });
  auto count = [](int64_t n) { return commify(static_cast<double>(n), 0); };
  pr("Total SQL Statements: " + count(total) + " (" + count(user) + " user statements, " + count(total - user) +
     " internal statements)" + lineBreak);
  pr("Total Transactions: " + count(xctendCount) + " (" + count(rollbackCount) + " rollback(s), " +
     count(readOnlyCount) + " read-only)" + lineBreak);

  if (htmlForm) pr("<!-- Total lines processed in trace file: " + count(linesProcessed) + " -->");

  if (regtest) {
    // The options text comes from the command line: escaped, a "-->" or a tag in it
    // cannot break the page.
    pr("Command line parameters: " + outside(optionsString));
  } else if (htmlForm) {
    pr("<!-- Time spent for parsing trace file: " + sec2human(static_cast<double>(parseSeconds)) + " -->");
  }

  if (!htmlForm) return;
  pr("</div> <!-- end of leftbox -->\n<div class=rightbox>");
  pr("<div class=sectionTitleTop>Report Shortcuts</div>");
  struct Shortcut {
    const char* key;
    const char* text;
  };
  static constexpr std::array<Shortcut, 5> kShortcuts = {{
      {"flatprofile", "Session Flat Profile"},
      {"top5", "Top 5 Statements per Event"},
      {"callgraph", "Session Call Graph"},
      {"histograms", "Events Histograms"},
      {"statements", "Statements"},
  }};
  // A shortcut to a section that the page does not print would lead nowhere.
  const PageLinks page(*this);
  for (const Shortcut& s : kShortcuts)
    if (page.section(s.key)) pr(std::string("<a href=\"#") + s.key + "\">" + s.text + "</a><br>");
  pr("</div> <!-- end of rightbox -->");
  pr("<br clear=left>");
}

}  // namespace quantrel
