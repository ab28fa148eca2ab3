// Construction of the analysis object: initial values and the fixed tables.
#include "analysis/resprof.h"

namespace quantrel {

ResProf::ResProf() {
  symNA = sym("n/a");
  symMinus1 = sym("-1");
  symCursor0 = sym("Cursor #0");
  symZero = sym("0");
  rd.lastKey = rd.rpcKey = rd.bindKey = symNA;
  rd.lastCursor = symMinus1;

  struct Pseudo {
    std::string_view name;
    int64_t ResProf::*field;
  };
  static const Pseudo kPseudo[] = {{kParseCpu, &ResProf::parseCallsCpuId},
                                   {kExecCpu, &ResProf::execCallsCpuId},
                                   {kFetchCpu, &ResProf::fetchCallsCpuId},
                                   {kLobCalls, &ResProf::lobCallsId}};
  for (const auto& p : kPseudo) {
    int64_t id = hash(p.name, 0);
    this->*p.field = id;
    eventIdByName[std::string(p.name)] = id;
    eventNameById[id] = std::string(p.name);
  }

  dtyNames = {{1, "VARCHAR2"},
              {2, "NUMBER"},
              {3, "INTEGER"},
              {4, "FLOAT"},
              {6, "NUMBER"},
              {8, "LONG"},
              {9, "VARCHAR"},
              {11, "ROWID"},
              {12, "DATE"},
              {15, "VARRAY"},
              {23, "RAW"},
              {24, "LONG RAW"},
              {69, "ROWID"},
              {96, "CHAR"},
              {100, "BINARY_FLOAT"},
              {101, "BINARY_DOUBLE"},
              {111, "REF"},
              {112, "CLOB"},
              {113, "BLOB"},
              {114, "BFILE"},
              {115, "CFILE"},
              {178, "TIME"},
              {179, "TIME WITH TIME ZONE"},
              {180, "TIMESTAMP"},
              {181, "TIMESTAMP WITH TIME ZONE"},
              {182, "INTERVAL YEAR TO MONTH"},
              {183, "INTERVAL DAY TO SECOND"},
              {208, "UROWID"},
              {231, "TIMESTAMP WITH LOCAL TIME ZONE"}};
}

ResProf::~ResProf() = default;

Sym ResProf::interimKey(Sym cursorTok) {
  if (const Sym* k = interimKeyCache.find(cursorTok)) return *k;
  std::string key = "Cursor #";
  key += name(cursorTok);
  Sym k = sym(key);
  interimKeyCache[cursorTok] = k;
  return k;
}

void ResProf::debugMessage(std::string_view label, std::string_view text) const {
  std::fprintf(stderr, "%.*s [%d]: %.*s\n\n", static_cast<int>(label.size()), label.data(), lineNo,
               static_cast<int>(text.size()), text.data());
}

void ResProf::malformedLine(std::string_view line) {
  badLineNumbers.push_back(lineNo);
  if (debug) debugMessage("malformed line", line);
}

}  // namespace quantrel
