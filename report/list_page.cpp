// The list page of the HTTP mode: its rows (an escaped name in a percent-encoded link, the
// size, the date) and the page around them with its own generator line. Never reads a
// directory or the trace server: the front end hands the files over.
#include "report/list_page.h"

#include "analysis/resprof.h"
#include "report/html.h"

namespace quantrel {

std::string ppsize(int64_t size) {
  if (size > int64_t{10} * 1024 * 1024 * 1024)
    return ResProf::commify(static_cast<double>(size / 1073741824), 0) + " G";
  if (size > int64_t{10} * 1024 * 1024) return ResProf::commify(static_cast<double>(size / 1048576), 0) + " M";
  if (size > int64_t{10} * 1024) return ResProf::commify(static_cast<double>(size / 1024), 0) + " K";
  return std::to_string(size) + " b";
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
        u == '_' || u == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::vector<std::string> listPageRows(const std::vector<Trcfile>& files) {
  std::vector<std::string> rows;
  rows.reserve(files.size());
  for (const Trcfile& f : files) {
    // The link carries the name percent-encoded, so that a blank, '#', '&' or '?' in it
    // survives the trip through the browser; the request decodes it again.
    std::string row = "<tr><td><a href=\"/?f=";
    html::appendEscapedQuoted(row, percentEncode(f.name));
    row += "\">";
    html::appendEscapedQuoted(row, f.name);
    row += "</a> <td>" + ppsize(f.size) + "<td>" + f.date + "</tr>";
    rows.push_back(std::move(row));
  }
  return rows;
}

void ResProf::printListPage(const std::vector<std::string>& rows) {
  if (rows.empty()) return;
  pr("<table width=100%>");
  pr("<tr>");
  pr("  <td width=50%>");
  pr("    <div class='bgdiv1'>");
  pr("    <h3>Select trace file to analyze</h3>");
  pr("    <table class=fsel>");
  pr("    <tr><th>file name<th>file size<th>file time</tr>");
  for (const std::string& row : rows) pr("    " + row);
  pr("    </table>");
  pr("    </div>");
  pr("  <td width=50%><div></div>");
  pr("</tr>");
  for (int i = 0; i < 3; ++i) pr("<tr><td colspan=2>&nbsp;</tr>");
  pr("<tr>");
  pr("  <td colspan=2>");
  pr("    " + generatorLine(true));
  pr("    </div>");
  pr("</tr>");
  pr("</table>\n</body>\n</html>");
}

}  // namespace quantrel
