#include "analysis/substitution.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace quantrel {

Substitution::Substitution(const char* pattern, uint32_t options, std::string_view replacement) : with_(replacement) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | options, &err,
                        &offset, nullptr);
}

Substitution::~Substitution() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

bool Substitution::apply(std::string_view s, std::string& out) const {
  if (!code_) return false;
  PCRE2_SIZE cap = s.size() + s.size() / 4 + 16;
  // A first guess of the result's size; when it is too small the library says how much
  // the result needs, and the second attempt has that room.
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(cap);
    PCRE2_SIZE len = cap;
    int rc = pcre2_substitute(static_cast<const pcre2_code*>(code_), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(),
                              0, PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                              reinterpret_cast<PCRE2_SPTR>(with_.data()), with_.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
    if (rc >= 0) {
      out.resize(len);
      return true;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return false;
    cap = len;
  }
  return false;
}

}  // namespace quantrel
