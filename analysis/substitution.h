// One compiled regular expression with its fixed replacement text, applied to every match
// of a subject. The patterns work on UTF-8: a subject that is not valid UTF-8 makes the
// substitution fail, and callers then keep their text as it is. Only statement texts pass
// through here (at the end of a statement, or when a report prints it), never trace lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quantrel {

class Substitution {
 public:
  // `options` are PCRE2 compile options added to UTF mode. A pattern that does not
  // compile makes every substitution fail.
  Substitution(const char* pattern, uint32_t options, std::string_view replacement);
  ~Substitution();
  Substitution(const Substitution&) = delete;
  Substitution& operator=(const Substitution&) = delete;

  // Replaces every match in `subject`, the result in `out`; false when the substitution
  // fails (`out` is then unspecified).
  bool apply(std::string_view subject, std::string& out) const;

 private:
  void* code_ = nullptr;  // pcre2_code, kept out of this header
  std::string_view with_;
};

}  // namespace quantrel
