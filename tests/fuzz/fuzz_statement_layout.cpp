// Fuzz target: the hand-written steps of the statement-text layout against the regular
// expressions they stand in for, on arbitrary bytes made ASCII (the only texts the
// hand-written steps are given).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/substitution.h"
#include "report/statement_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quantrel::Substitution keywords{
      R"(\b(select|from|where|union[ \t\n\x0b\f\r]+all|group[ \t\n\x0b\f\r]+by|order[ \t\n\x0b\f\r]+by)\b)",
      PCRE2_CASELESS | PCRE2_UCP, "\n$0"};
  static const quantrel::Substitution crlfRuns{R"((\r\n){2,})", 0, "\r\n"};
  static const quantrel::Substitution lfRuns{R"(\n{2,})", 0, "\n"};

  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
  if (!quantrel::isAsciiText(text)) std::abort();

  std::string expected, got;
  if (!keywords.apply(text, expected)) std::abort();
  quantrel::breakSqlKeywords(text, got);
  if (got != expected) std::abort();
  if (!crlfRuns.apply(text, expected)) std::abort();
  quantrel::squeezeCrlfRuns(text, got);
  if (got != expected) std::abort();
  if (!lfRuns.apply(text, expected)) std::abort();
  quantrel::squeezeLfRuns(text, got);
  if (got != expected) std::abort();
  return 0;
}
