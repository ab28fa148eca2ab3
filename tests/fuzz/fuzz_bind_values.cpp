// Fuzz target: the bind value decoders and the bind-set block of a statement over arbitrary
// value bytes. The first byte picks the data type and the report form; the rest is the value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/resprof.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t opt = size > 0 ? data[0] : 0;
  std::string_view value(reinterpret_cast<const char*>(data), size);
  if (size > 0) value.remove_prefix(1);

  (void)quantrel::ResProf::decodeTimestamp(value);
  (void)quantrel::ResProf::decodeTimestampTZ(value);
  (void)quantrel::ResProf::decodeYMInterval(value);
  (void)quantrel::ResProf::decodeDSInterval(value);

  static const int32_t kTypes[] = {180, 181, 182, 183, 23, 1, -1, 999};
  quantrel::ResProf rp;
  rp.outputFormat = (opt & 8) ? "html" : "text";
  const quantrel::Sym key = rp.sym("1");
  rp.bindNames[key] = {":a", ":b"};
  rp.bindSets.put(5, {{kTypes[opt & 7], std::string(value)}, {180, std::string(value)}});
  rp.stmtBindSets[key][5] = quantrel::BindSetData{1, 1, 1};
  rp.printStatementBinds(key);
  return 0;
}
