// gen_literal.cpp: the literal-SQL mode of gen_trace. An application writes its values into
// the SQL text instead of binding them: about one parse in seven brings a text never seen
// before (its own hash value), the others parse again a text met earlier, and the aggregate
// option folds the texts back into the templates the application built them from (about
// one text in four is a new template). Templates are made as the trace goes (a few popular,
// most met a handful of times); queries on range-partitioned tables take a plan per
// partition and access path, so a popular one collects hundreds of plans; the placeholders
// that remain get a new bind list at almost every execution, from a small pool of values.
//
// Every literal value of a text comes from the text's own seed, so a text met again is the
// same bytes with the same hash value. Like the rest of gen_trace: integers only, its own
// PRNG, the same bytes for the same seed everywhere.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "gen_common.h"
#include "gen_modes.h"

namespace gen {

namespace {

// ---- shape knobs (per mille unless said otherwise) -----------------------------------

constexpr uint64_t kNewTemplate = 40;   // a parse of a template never seen before
constexpr uint64_t kTextAgain = 877;    // a parse of a known template that repeats one of its texts
constexpr uint64_t kRecursive = 150;    // a hard parse that runs a dictionary query first
constexpr uint64_t kNewBindList = 850;  // a bind block with a list never used before
constexpr uint64_t kMoreExec = 250;     // one more execution of an open cursor (repeats)
constexpr uint64_t kMoreFetch = 680;    // one more fetch call of a query (repeats)
constexpr uint64_t kHotShare = 20;      // a parse of the first template, the one with the most plans
constexpr uint64_t kBinding = 430;      // a template that binds some of its values
constexpr size_t kNumValues = 1400, kStrValues = 450, kDateValues = 150;  // the bind value pool

// 64-bit FNV-1a with a final mix: the identity of a statement text. Its low 32 bits are the
// hash value, all 64 the SQL id, as the server derives both from one digest of the text.
uint64_t textHash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

const char* const kSqlidChars = "0123456789abcdfghjkmnpqrstuvwxyz";

// ---- schema ---------------------------------------------------------------------------

struct Col {
  const char* name;
  char type;  // 'N' number, 'V' text, 'D' date
};

const Col kCols[] = {
    {"STATUS", 'V'},   {"CREATED_AT", 'D'},  {"UPDATED_AT", 'D'},  {"AMOUNT", 'N'},       {"QUANTITY", 'N'},
    {"NAME", 'V'},     {"DESCRIPTION", 'V'}, {"CUSTOMER_ID", 'N'}, {"PRODUCT_ID", 'N'},   {"CODE", 'V'},
    {"PRIORITY", 'N'}, {"REGION", 'V'},      {"CURRENCY", 'V'},    {"NOTE", 'V'},         {"VERSION", 'N'},
    {"DUE_DATE", 'D'}, {"ACCOUNT_ID", 'N'},  {"EMAIL", 'V'},       {"WAREHOUSE_ID", 'N'}, {"PRICE", 'N'},
    {"DISCOUNT", 'N'}, {"CHANNEL", 'V'},     {"BATCH_NO", 'N'},    {"SOURCE", 'V'},
};

struct TableDef {
  const char* name;
  const char* key;
  int parts;  // range partitions by DAY_NO, 0 when not partitioned
};

// The partition counts bound the plans of one template: two access paths per partition.
const TableDef kTables[] = {
    {"ORDERS", "ORDER_ID", 0},        {"ORDER_LINES", "LINE_ID", 0},     {"CUSTOMERS", "CUSTOMER_ID", 0},
    {"ADDRESSES", "ADDRESS_ID", 0},   {"PRODUCTS", "PRODUCT_ID", 0},     {"PRODUCT_PRICES", "PRICE_ID", 0},
    {"INVENTORY", "STOCK_ID", 0},     {"WAREHOUSES", "WAREHOUSE_ID", 0}, {"SHIPMENTS", "SHIPMENT_ID", 0},
    {"PAYMENTS", "PAYMENT_ID", 0},    {"INVOICES", "INVOICE_ID", 0},     {"INVOICE_LINES", "INV_LINE_ID", 0},
    {"ACCOUNTS", "ACCOUNT_ID", 0},    {"LEDGER_ENTRIES", "ENTRY_ID", 0}, {"USERS", "USER_ID", 0},
    {"PROMOTIONS", "PROMO_ID", 0},    {"RETURNS", "RETURN_ID", 0},       {"SUPPLIERS", "SUPPLIER_ID", 0},
    {"PURCHASE_ORDERS", "PO_ID", 0},  {"CART_ITEMS", "ITEM_ID", 0},      {"EVENTS_LOG", "EVENT_ID", 143},
    {"SALES_HISTORY", "SALE_ID", 60}, {"AUDIT_TRAIL", "AUDIT_ID", 31},   {"METER_READINGS", "READING_ID", 12},
};
constexpr int kHotTable = 20;  // EVENTS_LOG: the first template, the one that collects the most plans

struct Table {
  std::string name, key, pk, ix;
  std::vector<Col> cols;  // without the key
  int64_t obj = 0, pkObj = 0, ixObj = 0, blocks = 0;
  int parts = 0, file = 4;
};

const char* const kWords[] = {"OPEN", "CLOSED", "PENDING", "SHIPPED", "EUR",   "USD",    "NORTH", "SOUTH",
                              "WEB",  "STORE",  "ACME",    "RETAIL",  "BATCH", "ONLINE", "HOLD",  "NEW",
                              "PAID", "VOID",   "EAST",    "WEST",    "GOLD",  "BASIC"};

// ---- templates ------------------------------------------------------------------------

// A slot is a literal written anew for every text of the template.
enum Slot : char { kFixed = 0, kNum = 'N', kAmount = 'A', kStr = 'S', kDate = 'D', kDay = 'P', kCount = 'C' };

struct Piece {
  std::string text;  // fixed text; "\n" ends a line of the statement text
  Slot slot = kFixed;
};

struct Tmpl {
  std::vector<Piece> pieces;
  char kind = 'Q';  // Q query, U update, I insert, D delete, B PL/SQL block
  int oct = 3, table = 0, table2 = -1;
  bool agg = false, sort = false, top = false;
  uint64_t bindShare = 0;          // per mille of its predicates that are binds
  int alts = 1;                    // access paths the optimizer chooses between by the values
  std::string binds;               // data types of the placeholders, in order ('N', 'V', 'D')
  std::vector<uint64_t> variants;  // the texts met so far, as the seeds of their values
};

struct PRow {
  std::string op;
  int id, pid, pos;
  int64_t obj;
  bool cost;
};

// A dictionary query that hard parses run (recursive, depth 1), kept open once parsed.
struct DictQuery {
  const char* text;
  const char* table;
  int64_t obj;
  const char* index;
  int64_t ixObj;
  int binds;
  std::string cursor;  // empty until parsed
  int64_t hv = 0;
  std::string sqlid;
};

class LiteralGen {
 public:
  LiteralGen(uint64_t seed, std::FILE* f) : rng_(seed), out_(f) {
    buildTables();
    buildValues();
    buildCursors();
  }

  void run(uint64_t target) {
    tim0_ = 5793511830707 + static_cast<int64_t>(rng_.below(1000000000));
    now_ = tim0_;
    writePreamble(out_, kWall0 + 3600LL * 1000000);
    lastStamp_ = now_;
    waitLine("0", evToClient, 2, kDriverId, 1, 0, -1);
    waitLine("0", evFromClient, rng_.spread(1000, 3000000), kDriverId, 1, 0, -1);
    while (out_.size() < target) unitOfWork();
    out_.flush();
  }

 private:
  // ---- setup ----------------------------------------------------------------------------

  void buildTables() {
    int64_t obj = 81200;
    int i = 0;
    for (const TableDef& d : kTables) {
      Table t;
      t.name = d.name;
      t.key = d.key;
      t.pk = t.name + "_PK";
      t.ix = t.name + "_IX1";
      t.parts = d.parts;
      t.obj = obj;
      t.pkObj = obj + 1;
      t.ixObj = obj + 2;
      obj += 3 + d.parts * 2 + static_cast<int64_t>(rng_.below(20));
      t.blocks = rng_.spread(256, 8000000);
      t.file = 5 + (i++ % 13);
      size_t n = 6 + rng_.below(6);
      std::vector<size_t> idx(std::size(kCols));
      for (size_t k = 0; k < idx.size(); ++k) idx[k] = k;
      for (size_t k = 0; k < n; ++k) {
        std::swap(idx[k], idx[k + rng_.below(idx.size() - k)]);
        if (t.key != kCols[idx[k]].name) t.cols.push_back(kCols[idx[k]]);
      }
      tables_.push_back(std::move(t));
    }
  }

  // The values that bind lists draw from: numbers, texts and dates, a fixed pool of
  // distinct values.
  void buildValues() {
    std::unordered_set<std::string> seen;
    while (nums_.size() < kNumValues) {
      std::string v = std::to_string(rng_.spread(1, 99999999));
      if (seen.insert(v).second) nums_.push_back(std::move(v));
    }
    while (strs_.size() < kStrValues) {
      std::string w = kWords[rng_.below(std::size(kWords))];
      w += "-" + std::to_string(rng_.between(100, 99999));
      if (seen.insert(w).second) strs_.push_back(std::move(w));
    }
    while (dates_.size() < kDateValues) {
      // As the server shows a DATE: month/day/year hour:minute:second, no zero padding.
      int64_t f[6] = {rng_.between(1, 12), rng_.between(1, 28), rng_.between(2022, 2024),
                      rng_.between(0, 23), rng_.between(0, 59), rng_.between(0, 59)};
      std::string d = std::to_string(f[0]) + "/" + std::to_string(f[1]) + "/" + std::to_string(f[2]) + " " +
                      std::to_string(f[3]) + ":" + std::to_string(f[4]) + ":" + std::to_string(f[5]);
      if (seen.insert(d).second) dates_.push_back(std::move(d));
    }
  }

  void buildCursors() {
    std::unordered_set<int64_t> seen;
    int64_t base = 140600000000000 + static_cast<int64_t>(rng_.below(90000000000));
    while (pool_.size() < 96) {
      int64_t c = base + static_cast<int64_t>(rng_.below(4000000)) * 8;
      if (seen.insert(c).second) pool_.push_back(std::to_string(c));
    }
    for (size_t i = 0; i < pool_.size(); ++i) free_.push_back(static_cast<int>(i));
  }

  int takeCursor() {
    size_t i = rng_.below(free_.size());
    int c = free_[i];
    free_[i] = free_.back();
    free_.pop_back();
    return c;
  }

  // ---- making a template ----------------------------------------------------------------

  // Appends fixed text, or a slot.
  void fx(Tmpl& t, std::string s) { t.pieces.push_back({std::move(s), kFixed}); }
  void sl(Tmpl& t, Slot s) { t.pieces.push_back({std::string(), s}); }
  void bind(Tmpl& t, char type) {
    t.binds.push_back(type);
    fx(t, ":" + std::to_string(t.binds.size()));
  }

  // One predicate on column c: a literal of its type in one of several forms, or a bind.
  void predicate(Tmpl& t, const std::string& prefix, const Col& c) {
    fx(t, prefix + c.name);
    uint64_t r = rng_.below(100);
    if (rng_.chance(t.bindShare, 1000)) {
      fx(t, " = ");
      bind(t, c.type);
      return;
    }
    switch (c.type) {
      case 'N':
        if (r < 55) {
          fx(t, " = ");
          sl(t, kNum);
        } else if (r < 75) {
          int n = static_cast<int>(rng_.between(2, 24));
          fx(t, " IN (");
          for (int i = 0; i < n; ++i) {
            if (i) fx(t, ", ");
            sl(t, kNum);
          }
          fx(t, ")");
        } else if (r < 88) {
          fx(t, " BETWEEN ");
          sl(t, kNum);
          fx(t, " AND ");
          sl(t, kNum);
        } else {
          fx(t, rng_.chance(1, 2) ? " > " : " <= ");
          sl(t, kAmount);
        }
        break;
      case 'V':
        if (r < 70) {
          fx(t, " = '");
          sl(t, kStr);
          fx(t, "'");
        } else if (r < 85) {
          int n = static_cast<int>(rng_.between(2, 6));
          fx(t, " IN (");
          for (int i = 0; i < n; ++i) {
            fx(t, i ? ", '" : "'");
            sl(t, kStr);
            fx(t, "'");
          }
          fx(t, ")");
        } else {
          fx(t, " LIKE '");
          sl(t, kStr);
          fx(t, "%'");
        }
        break;
      default:
        if (r < 70) {
          fx(t, rng_.chance(1, 2) ? " >= TO_DATE('" : " < TO_DATE('");
          sl(t, kDate);
          fx(t, "', 'YYYY-MM-DD')");
        } else {
          fx(t, " > SYSDATE - ");
          sl(t, kCount);
        }
        break;
    }
  }

  // A template of a new shape: its structure (tables, columns, predicates, list lengths,
  // layout) is random and its literal positions are slots; a structure already made is
  // made again, so that no two templates fold into one.
  Tmpl makeTemplate(bool hot) {
    for (;;) {
      Tmpl t = drawTemplate(hot);
      std::string sig;
      for (const Piece& p : t.pieces) {
        if (p.slot == kFixed) sig += p.text;
        else sig += {'\x01', static_cast<char>(p.slot)};
      }
      if (sigs_.insert(textHash(sig)).second) return t;
    }
  }

  Tmpl drawTemplate(bool hot) {
    Tmpl t;
    t.bindShare = rng_.chance(kBinding, 1000) ? 600 : 30;
    uint64_t r = rng_.below(100);
    t.kind = hot || r < 66 ? 'Q' : r < 80 ? 'U' : r < 88 ? 'I' : r < 95 ? 'D' : 'B';
    t.table = hot                 ? kHotTable
              : rng_.chance(1, 8) ? 20 + static_cast<int>(rng_.below(4))
                                  : static_cast<int>(rng_.below(20));
    const Table& tb = tables_[static_cast<size_t>(t.table)];
    bool multi = rng_.chance(2, 5);
    std::string nl = multi ? "\n  " : " ";
    auto cols = [&](size_t maxN, const std::string& prefix) {
      size_t n = 1 + rng_.below(std::min(maxN, tb.cols.size()));
      size_t start = rng_.below(tb.cols.size());
      std::string s;
      for (size_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += prefix + tb.cols[(start + i) % tb.cols.size()].name;
      }
      return s;
    };
    // The schema is named in every statement; a third of them say which part of the
    // application built them.
    const std::string own = "SALESAPP." + tb.name;
    if (!hot && rng_.chance(1, 3)) {
      static const char* mods[] = {"OrderService", "BillingJob", "StockSync", "CustomerPortal", "ReportRunner"};
      static const char* meths[] = {"find", "load", "refresh", "search", "export", "check"};
      fx(t,
         std::string("/* ") + mods[rng_.below(std::size(mods))] + "." + meths[rng_.below(std::size(meths))] + " */ ");
    }
    switch (t.kind) {
      case 'Q': {
        bool join = !hot && tb.parts == 0 && rng_.chance(1, 6);
        std::string a = join ? "a." : "";
        t.agg = rng_.chance(1, 4);
        if (t.agg) fx(t, "SELECT COUNT(*), SUM(" + a + tb.cols[rng_.below(tb.cols.size())].name + ")");
        else fx(t, "SELECT " + cols(9, a));
        if (join) {
          t.table2 = static_cast<int>(rng_.below(20));
          const Table& u = tables_[static_cast<size_t>(t.table2)];
          fx(t, ", b." + std::string(u.cols[0].name) + nl + "FROM " + own + " a, SALESAPP." + u.name + " b" + nl +
                    "WHERE b." + u.key + " = a." + tb.key + nl + "AND ");
        } else {
          fx(t, nl + "FROM " + own + nl + "WHERE ");
        }
        if (tb.parts > 0) {
          fx(t, a + "DAY_NO = ");
          sl(t, kDay);
          fx(t, nl + "AND ");
        }
        int n = static_cast<int>(1 + rng_.below(3));
        for (int i = 0; i < n; ++i) predicate(t, i ? nl + "AND " + a : a, tb.cols[rng_.below(tb.cols.size())]);
        if (!t.agg && rng_.chance(1, 3)) {
          t.sort = true;
          fx(t, nl + "ORDER BY " + a + tb.cols[rng_.below(tb.cols.size())].name + (rng_.chance(1, 2) ? " DESC" : ""));
        }
        if (!t.agg && rng_.chance(1, 5)) {
          t.top = true;
          fx(t, nl + "FETCH FIRST ");
          sl(t, kCount);
          fx(t, " ROWS ONLY");
        }
        t.alts = tb.parts > 0 ? 2 : static_cast<int>(1 + rng_.below(3));
        break;
      }
      case 'U': {
        t.oct = 6;
        fx(t, "UPDATE " + own + nl + "SET ");
        int n = static_cast<int>(1 + rng_.below(3));
        for (int i = 0; i < n; ++i) {
          const Col& c = tb.cols[rng_.below(tb.cols.size())];
          fx(t, std::string(i ? ", " : "") + c.name + " = ");
          if (rng_.chance(1, 5)) {
            bind(t, c.type);
          } else if (c.type == 'N') {
            sl(t, kAmount);
          } else if (c.type == 'V') {
            fx(t, "'");
            sl(t, kStr);
            fx(t, "'");
          } else {
            fx(t, "SYSDATE");
          }
        }
        fx(t, nl + "WHERE " + tb.key + " = ");
        if (rng_.chance(1, 4)) bind(t, 'N');
        else sl(t, kNum);
        t.alts = 1;
        break;
      }
      case 'I': {
        t.oct = 2;
        std::string names = tb.key;
        std::vector<Col> cs;
        size_t n = 2 + rng_.below(tb.cols.size() - 1);
        size_t start = rng_.below(tb.cols.size());
        for (size_t i = 0; i < n && i < tb.cols.size(); ++i) {
          cs.push_back(tb.cols[(start + i) % tb.cols.size()]);
          names += std::string(", ") + cs.back().name;
        }
        fx(t, "INSERT INTO " + own + " (" + names + ")" + nl + "VALUES (");
        sl(t, kNum);
        for (const Col& c : cs) {
          fx(t, ", ");
          if (rng_.chance(1, 4)) bind(t, c.type);
          else if (c.type == 'N') sl(t, kAmount);
          else if (c.type == 'V') {
            fx(t, "'");
            sl(t, kStr);
            fx(t, "'");
          } else {
            fx(t, "TO_DATE('");
            sl(t, kDate);
            fx(t, "', 'YYYY-MM-DD')");
          }
        }
        fx(t, ")");
        break;
      }
      case 'D': {
        t.oct = 7;
        fx(t, "DELETE FROM " + own + nl + "WHERE ");
        predicate(t, "", tb.cols[rng_.below(tb.cols.size())]);
        fx(t, nl + "AND " + tb.key + " = ");
        sl(t, kNum);
        t.alts = 2;
        break;
      }
      default: {
        t.oct = 47;
        static const char* pkgs[] = {"pkg_orders", "pkg_billing", "pkg_stock", "pkg_audit", "pkg_queue"};
        static const char* procs[] = {"process", "post", "refresh", "allocate", "apply", "log_event"};
        fx(t,
           std::string("BEGIN ") + pkgs[rng_.below(std::size(pkgs))] + "." + procs[rng_.below(std::size(procs))] + "(");
        int n = static_cast<int>(1 + rng_.below(4));
        for (int i = 0; i < n; ++i) {
          if (i) fx(t, ", ");
          if (rng_.chance(1, 3)) {
            bind(t, 'N');
          } else if (rng_.chance(1, 2)) {
            sl(t, kNum);
          } else {
            fx(t, "'");
            sl(t, kStr);
            fx(t, "'");
          }
        }
        fx(t, "); END;");
        break;
      }
    }
    // Some applications write keywords in lower case; a template keeps its case.
    if (rng_.chance(1, 4))
      for (Piece& p : t.pieces)
        for (char& ch : p.text)
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // Multi-line layouts break at the "\n  " written above; the text itself never ends in one.
    std::vector<Piece> split;
    for (Piece& p : t.pieces) {
      if (p.slot != kFixed) {
        split.push_back(std::move(p));
        continue;
      }
      size_t from = 0;
      for (size_t nlPos; (nlPos = p.text.find('\n', from)) != std::string::npos; from = nlPos + 1) {
        if (nlPos > from) split.push_back({p.text.substr(from, nlPos - from), kFixed});
        split.push_back({"\n", kFixed});
      }
      if (from < p.text.size()) split.push_back({p.text.substr(from), kFixed});
    }
    t.pieces = std::move(split);
    return t;
  }

  // ---- a text of a template -------------------------------------------------------------

  // Writes the lines of template t with the values of seed v into text_ (lines joined by
  // "\n"); returns the day number of the partition key (0 without one).
  int64_t render(const Tmpl& t, uint64_t v) {
    Rng r(v);
    text_.clear();
    int64_t day = 0;
    for (const Piece& p : t.pieces) {
      switch (p.slot) {
        case kFixed: text_ += p.text; break;
        case kNum: text_ += std::to_string(r.spread(1, 99999999)); break;
        case kAmount: {
          int64_t cents = r.spread(1, 9999999);
          text_ += std::to_string(cents / 100);
          if (r.chance(1, 2)) {
            text_ += '.';
            int64_t c = cents % 100;
            text_ += static_cast<char>('0' + c / 10);
            text_ += static_cast<char>('0' + c % 10);
          }
          break;
        }
        case kStr:
          text_ += kWords[r.below(std::size(kWords))];
          if (r.chance(1, 2)) text_ += "-" + std::to_string(r.between(100, 99999));
          break;
        case kDate: {
          int64_t y, m, d;
          y = r.between(2021, 2024);
          m = r.between(1, 12);
          d = r.between(1, 28);
          text_ += std::to_string(y);
          text_ += m < 10 ? "-0" : "-";
          text_ += std::to_string(m);
          text_ += d < 10 ? "-0" : "-";
          text_ += std::to_string(d);
          break;
        }
        case kDay: {
          int parts = tables_[static_cast<size_t>(t.table)].parts;
          day = r.between(1, static_cast<int64_t>(parts) * 10);
          text_ += std::to_string(day);
          break;
        }
        case kCount: text_ += std::to_string(r.between(1, 500)); break;
      }
    }
    return day;
  }

  // The plan that the optimizer takes for a text: its access path follows from the values,
  // and on a partitioned table the partition from the day number.
  void buildPlan(const Tmpl& t, int alt, int64_t day, std::vector<PRow>& rows) {
    rows.clear();
    auto add = [&rows](std::string op, int pid, int pos, int64_t obj, bool cost) {
      int id = static_cast<int>(rows.size()) + 1;
      rows.push_back({std::move(op), id, pid, pos, obj, cost});
      return id;
    };
    const Table& tb = tables_[static_cast<size_t>(t.table)];
    int parent = 0;
    switch (t.kind) {
      case 'B': return;
      case 'I': add("LOAD TABLE CONVENTIONAL  " + tb.name, 0, 1, 0, false); return;
      case 'U': parent = add("UPDATE  " + tb.name, 0, 1, 0, false); break;
      case 'D': parent = add("DELETE  " + tb.name, 0, 1, 0, false); break;
      default:
        if (t.top) {
          parent = add("VIEW ", 0, 1, 0, true);
          parent = add(t.sort ? "WINDOW SORT PUSHED RANK" : "WINDOW NOSORT STOPKEY", parent, 1, 0, true);
        } else if (t.agg) parent = add("SORT AGGREGATE", 0, 1, 0, false);
        else if (t.sort) parent = add("SORT ORDER BY", 0, 1, 0, true);
        break;
    }
    int access = parent;
    if (t.table2 >= 0) access = add(alt == 0 ? "NESTED LOOPS " : "HASH JOIN ", parent, 1, 0, true);
    if (tb.parts > 0) {
      std::string p = " PARTITION: " + std::to_string((day - 1) / 10 + 1);
      p += p.substr(11);
      int pr = add("PARTITION RANGE SINGLE" + p, access, 1, 0, true);
      if (alt == 0) {
        add("TABLE ACCESS FULL " + tb.name + p, pr, 1, tb.obj, true);
      } else {
        int ta = add("TABLE ACCESS BY LOCAL INDEX ROWID BATCHED " + tb.name + p, pr, 1, tb.obj, true);
        add("INDEX RANGE SCAN " + tb.ix + p, ta, 1, tb.ixObj, true);
      }
    } else if (alt == 0) {
      int ta = add("TABLE ACCESS BY INDEX ROWID " + tb.name, access, 1, tb.obj, true);
      add("INDEX UNIQUE SCAN " + tb.pk, ta, 1, tb.pkObj, true);
    } else if (alt == 1) {
      add("TABLE ACCESS FULL " + tb.name, access, 1, tb.obj, true);
    } else {
      int ta = add("TABLE ACCESS BY INDEX ROWID BATCHED " + tb.name, access, 1, tb.obj, true);
      add("INDEX RANGE SCAN " + tb.ix, ta, 1, tb.ixObj, true);
    }
    if (t.table2 >= 0) {
      const Table& u = tables_[static_cast<size_t>(t.table2)];
      int ta = add("TABLE ACCESS BY INDEX ROWID " + u.name, access, 2, u.obj, true);
      add("INDEX UNIQUE SCAN " + u.pk, ta, 1, u.pkObj, true);
    }
  }

  // ---- lines --------------------------------------------------------------------------

  void waitLine(std::string_view cursor, Ev ev, int64_t ela, int64_t p1, int64_t p2, int64_t p3, int64_t obj) {
    now_ += ela;
    const EvDef& d = kEv[ev];
    out_.s("WAIT #").s(cursor).s(": nam='").s(d.name).s("' ela= ").n(ela);
    out_.c(' ').s(d.p1).c('=').n(p1).c(' ').s(d.p2).c('=').n(p2).c(' ').s(d.p3).c('=').n(p3);
    out_.s(" obj#=").n(obj).s(" tim=").n(now_);
    out_.nl();
  }

  struct Call {
    int64_t t0 = 0, cpu = 0, p = 0, cr = 0, cu = 0;
  };

  void burn(Call& c, int64_t us) {
    now_ += us;
    c.cpu += us;
  }

  // The call line; adds what the call took to `parent` (a recursive call's caller) if given.
  void callLine(const char* kind, std::string_view cursor, const Call& c, int mis, int64_t rows, int dep, int64_t plh,
                Call* parent = nullptr) {
    int64_t e = now_ - c.t0;
    out_.s(kind).s(" #").s(cursor).s(":c=").n(c.cpu).s(",e=").n(e).s(",p=").n(c.p).s(",cr=").n(c.cr);
    out_.s(",cu=").n(c.cu).s(",mis=").n(mis).s(",r=").n(rows).s(",dep=").n(dep).s(",og=1,plh=").n(plh);
    out_.s(",tim=").n(now_);
    out_.nl();
    if (parent) {
      parent->cpu += c.cpu;
      parent->p += c.p;
      parent->cr += c.cr;
      parent->cu += c.cu;
    }
  }

  // Single-block reads of the statement's segments inside a call.
  void reads(Call& c, std::string_view cursor, const Table& tb, int count, bool full) {
    for (int i = 0; i < count; ++i) {
      burn(c, rng_.spread(2, 80));
      int64_t obj = rng_.chance(1, 2) ? tb.obj : (rng_.chance(1, 2) ? tb.ixObj : tb.pkObj);
      lastObj_ = obj;
      int64_t block = 128 + static_cast<int64_t>(rng_.below(static_cast<uint64_t>(tb.blocks)));
      if (full && rng_.chance(1, 2)) {
        int64_t n = int64_t{1} << rng_.between(3, 7);
        waitLine(cursor, rng_.chance(1, 3) ? evDirectRead : evScatRead, rng_.spread(200, 40000), tb.file, block, n,
                 obj);
        c.p += n;
      } else {
        waitLine(cursor, evSeqRead, rng_.spread(60, 12000), tb.file, block, 1, obj);
        c.p += 1;
      }
    }
  }

  void statLines(std::string_view cursor, const std::vector<PRow>& rows, int64_t nrows, const Call& c) {
    int64_t n = static_cast<int64_t>(rows.size());
    for (int64_t i = 0; i < n; ++i) {
      const PRow& r = rows[static_cast<size_t>(i)];
      int64_t share = n - i;
      int64_t cnt = i == 0 ? nrows : nrows * share / n + (nrows > 0 ? 1 : 0);
      out_.s("STAT #").s(cursor).s(" id=").n(r.id).s(" cnt=").n(cnt).s(" pid=").n(r.pid).s(" pos=").n(r.pos);
      out_.s(" obj=").n(r.obj).s(" op='").s(r.op).s(" (cr=").n(c.cr * share / n).s(" pr=").n(c.p * share / n);
      out_.s(" pw=0 str=1 time=").n((now_ - c.t0) * share / n).s(" us");
      if (r.cost) {
        int64_t card = 1 + static_cast<int64_t>(textHash(r.op) % 5000);
        out_.s(" cost=").n(2 + card / 7).s(" size=").n(card * 61).s(" card=").n(card);
      }
      out_.s(")'");
      out_.nl();
    }
  }

  // A bind block: a list never used before, or one of the lists already used with the same
  // data types (by any statement).
  void bindBlock(std::string_view cursor, const std::string& types, uint64_t base) {
    std::vector<std::vector<int>>& lists = listsByTypes_[types];
    if (lists.empty() || rng_.chance(kNewBindList, 1000)) {
      std::vector<int> l;
      for (char ty : types)
        l.push_back(static_cast<int>(rng_.below(ty == 'N' ? kNumValues : ty == 'V' ? kStrValues : kDateValues)));
      lists.push_back(std::move(l));
    }
    const std::vector<int>& l = lists[rng_.below(lists.size())];
    out_.s("BINDS #").s(cursor).c(':');
    out_.nl();
    out_.nl();
    int64_t total = 0;
    for (char ty : types) total += ty == 'N' ? 24 : ty == 'D' ? 8 : 32;
    int64_t off = 0;
    for (size_t i = 0; i < types.size(); ++i) {
      char ty = types[i];
      const std::string& v = ty == 'N'   ? nums_[static_cast<size_t>(l[i])]
                             : ty == 'V' ? strs_[static_cast<size_t>(l[i])]
                                         : dates_[static_cast<size_t>(l[i])];
      int mxl = ty == 'N' ? 22 : ty == 'D' ? 7 : 32;
      int avl = ty == 'N' ? static_cast<int>(1 + (v.size() + 1) / 2) : ty == 'D' ? 7 : static_cast<int>(v.size());
      out_.s(" Bind#").n(static_cast<int64_t>(i));
      out_.nl();
      out_.s("  oacdty=").s(ty == 'N' ? "02" : ty == 'D' ? "12" : "01").s(" mxl=").z(mxl, 2).c('(');
      out_.z(ty == 'V' ? avl : mxl, 2).s(") mxlc=00 mal=00 scl=00 pre=00");
      out_.nl();
      bool chars = ty == 'V';
      out_.s("  oacflg=03 fl2=").s(chars ? "1000010" : "1000000").s(" frm=").s(chars ? "01" : "00");
      out_.s(" csi=").s(chars ? "873" : "00").s(" siz=").n(i == 0 ? total : 0).s(" off=").n(off);
      out_.nl();
      out_.s("  kxsbbbfp=").hex(base + static_cast<uint64_t>(off), 12, false).s("  bln=").z(mxl, 2);
      out_.s("  avl=").z(avl, 2).s("  flg=").s(i == 0 ? "05" : "01");
      out_.nl();
      out_.s("  value=");
      if (ty == 'N') out_.s(v);
      else out_.c('"').s(v).c('"');
      out_.nl();
      off += ty == 'N' ? 24 : ty == 'D' ? 8 : 32;
    }
  }

  // A dictionary query run by a hard parse at depth 1: parsed once, then executed on its
  // open cursor with a new object number each time.
  void recursiveQuery(Call& parent) {
    static const char* texts[][5] = {
        {"select obj#,type#,ctime,mtime,stime,status,dataobj#,flags,oid$,spare1 from obj$ where owner#=:1 and "
         "name=:2 and namespace=:3",
         "OBJ$", "18", "I_OBJ2", "37"},
        {"select col#,intcol#,segcol#,type#,length,precision#,scale,null$ from col$ where obj#=:1", "COL$", "21",
         "I_COL2", "49"},
        {"select pos#,intcol#,col#,spare1,bo#,spare2 from icol$ where obj#=:1", "ICOL$", "20", "I_ICOL1", "41"},
        {"select bucket_cnt,row_cnt,null_cnt,sample_size,minimum,maximum,distcnt,density from hist_head$ where "
         "obj#=:1 and intcol#=:2",
         "HIST_HEAD$", "68", "I_HH_OBJ#_INTCOL#", "70"},
        {"select con#,type#,condlength,intcols,robj#,rcon#,match#,refact,nvl(enabled,0) from cdef$ where obj#=:1",
         "CDEF$", "31", "I_CDEF2", "53"},
        {"select grantee#,privilege#,nvl(col#,0),max(mod(nvl(option$,0),2)) from objauth$ where obj#=:1 group by "
         "grantee#,privilege#,nvl(col#,0)",
         "OBJAUTH$", "61", "I_OBJAUTH1", "62"},
    };
    if (dict_.empty())
      for (const auto& d : texts) {
        DictQuery q{d[0], d[1], std::stoll(d[2]), d[3], std::stoll(d[4]), 0, {}, 0, {}};
        for (const char* p = d[0]; *p; ++p) q.binds += *p == ':';
        dict_.push_back(std::move(q));
      }
    DictQuery& q = dict_[rng_.below(dict_.size())];
    Table tb;
    tb.obj = q.obj;
    tb.ixObj = q.ixObj;
    tb.pkObj = q.ixObj;
    tb.blocks = 20000;
    tb.file = 1;
    bool first = q.cursor.empty();
    if (first) {
      q.cursor = pool_[static_cast<size_t>(takeCursor())];
      uint64_t h = textHash(q.text);
      q.hv = static_cast<int64_t>(h & 0xffffffffu);
      for (int i = 0; i < 13; ++i) q.sqlid += kSqlidChars[(h >> (i * 5 % 60)) & 31];
      Call p;
      p.t0 = now_;
      burn(p, rng_.spread(20, 400));
      out_.s("PARSING IN CURSOR #").s(q.cursor).s(" len=").n(static_cast<int64_t>(std::strlen(q.text)));
      out_.s(" dep=1 uid=0 oct=3 lid=0 tim=").n(now_).s(" hv=").n(q.hv).s(" ad='");
      out_.hex(0x9a0000000ull + (h >> 40), 9, false).s("' sqlid='").s(q.sqlid).c('\'');
      out_.nl();
      out_.s(q.text);
      out_.nl();
      out_.s("END OF STMT");
      out_.nl();
      callLine("PARSE", q.cursor, p, 1, 0, 1, 0, &parent);
    }
    std::string types(static_cast<size_t>(q.binds), 'N');
    bindBlock(q.cursor, types, 0x7f3a00000000ull + (static_cast<uint64_t>(q.obj) << 12));
    Call e;
    e.t0 = now_;
    burn(e, rng_.spread(10, 200));
    int64_t plh = static_cast<int64_t>(textHash(q.index) & 0xffffffffu);
    callLine("EXEC", q.cursor, e, first ? 1 : 0, 0, 1, plh, &parent);
    Call f;
    f.t0 = now_;
    burn(f, rng_.spread(5, 150));
    if (rng_.chance(1, 5)) reads(f, q.cursor, tb, 1, false);
    f.cr += 2 + static_cast<int64_t>(rng_.below(3));
    callLine("FETCH", q.cursor, f, 0, 1, 1, plh, &parent);
    if (first) {
      std::vector<PRow> rows = {{std::string("TABLE ACCESS BY INDEX ROWID BATCHED ") + q.table, 1, 0, 1, q.obj, true},
                                {std::string("INDEX RANGE SCAN ") + q.index, 2, 1, 1, q.ixObj, true}};
      statLines(q.cursor, rows, 1, f);
    }
    burn(parent, rng_.spread(2, 30));
  }

  // ---- one use of a template: parse, execute, fetch, close ------------------------------

  void use() {
    bool fresh = tmpls_.empty() || rng_.chance(kNewTemplate, 1000);
    size_t ti;
    if (fresh) {
      ti = tmpls_.size();
      tmpls_.push_back(makeTemplate(tmpls_.empty()));
    } else if (rng_.chance(kHotShare, 1000)) {
      ti = 0;
    } else if (rng_.chance(1, 2)) {
      // A template as popular as its uses so far: a few are everywhere, most are rare.
      ti = uses_[rng_.below(uses_.size())];
    } else {
      ti = rng_.below(tmpls_.size());
    }
    uses_.push_back(static_cast<uint32_t>(ti));
    Tmpl& t = tmpls_[ti];
    const Table& tb = tables_[static_cast<size_t>(t.table)];
    bool hard = t.variants.empty() || !rng_.chance(kTextAgain, 1000);
    uint64_t v = hard ? rng_.next() : t.variants[rng_.below(t.variants.size())];
    if (hard) t.variants.push_back(v);
    int64_t day = render(t, v);
    uint64_t h = textHash(text_);
    int64_t hv = static_cast<int64_t>(h & 0xffffffffu);
    if (hv == 0) hv = 1;
    int alt = static_cast<int>((v >> 40) % static_cast<uint64_t>(t.alts));
    buildPlan(t, alt, day, plan_);
    int64_t plh = plan_.empty() ? 0 : static_cast<int64_t>(textHash(plan_.back().op + plan_.front().op) & 0xffffffffu);
    int ci = takeCursor();
    const std::string cursor = pool_[static_cast<size_t>(ci)];

    // PARSE, with the recursive dictionary queries of a hard parse written before it.
    Call p;
    p.t0 = now_;
    burn(p, hard ? rng_.spread(80, 3000) : rng_.spread(10, 120));
    if (hard && rng_.chance(kRecursive, 1000)) recursiveQuery(p);
    if (hard && rng_.chance(1, 25)) {
      burn(p, rng_.spread(5, 60));
      waitLine(cursor, rng_.chance(1, 2) ? evLatchSP : evLibCacheLock, rng_.spread(5, 4000),
               0x6011F4A8 + static_cast<int64_t>(rng_.below(7)) * 8, 551, 0, -1);
    }
    out_.s("PARSING IN CURSOR #").s(cursor).s(" len=").n(static_cast<int64_t>(text_.size()));
    out_.s(" dep=0 uid=112 oct=").n(t.oct).s(" lid=112 tim=").n(now_).s(" hv=").n(hv).s(" ad='");
    out_.hex(0x800000000ull + (h >> 36 & 0x7ffffffffull), 9, false).s("' sqlid='");
    for (int i = 0; i < 13; ++i) out_.c(kSqlidChars[(h >> (i * 5 % 60)) & 31]);
    out_.c('\'');
    out_.nl();
    out_.s(text_);
    out_.nl();
    out_.s("END OF STMT");
    out_.nl();
    callLine("PARSE", cursor, p, hard ? 1 : 0, 0, 0, hard ? 0 : plh);

    // Executions: the first one, then repeats on the open cursor.
    uint64_t bindBase = 0x7f8a00000000ull + (rng_.below(0xfffffull) << 8);
    bool query = t.kind == 'Q';
    bool full = query && alt == (tb.parts > 0 ? 0 : 1);  // the plan reads the table whole
    for (int exec = 0;; ++exec) {
      if (!t.binds.empty()) bindBlock(cursor, t.binds, bindBase);
      Call e;
      e.t0 = now_;
      burn(e, rng_.spread(10, 400));
      int64_t rows = 0;
      if (!query) {
        reads(e, cursor, tb, static_cast<int>(rng_.spread(0, 3)), false);
        if (t.kind != 'B') {
          rows = rng_.chance(1, 8) ? rng_.spread(0, 40) : 1;
          e.cr += 2 + rows;
          e.cu += 1 + rows * 2;
        } else {
          burn(e, rng_.spread(50, 3000));
          rows = 1;
        }
        if (t.kind != 'B' && rng_.chance(1, 400))
          waitLine(cursor, evEnqTX, rng_.spread(1000, 900000), kEnqTX6, rng_.spread(65536, 9999999),
                   rng_.spread(1000, 99999), lastObj_);
      } else if (full && rng_.chance(1, 2)) {
        reads(e, cursor, tb, static_cast<int>(rng_.spread(1, 4)), true);
      }
      callLine("EXEC", cursor, e, hard && exec == 0 ? 1 : 0, rows, 0, plh);
      Call total = e;
      if (query) {
        for (bool first = true;; first = false) {
          if (!first) waitLine(cursor, evFromClient, rng_.spread(30, 3000), kDriverId, 1, 0, lastObj_);
          waitLine(cursor, evToClient, rng_.between(1, 3), kDriverId, 1, 0, lastObj_);
          Call f;
          f.t0 = now_;
          int64_t r = t.agg ? 1 : rng_.spread(0, 50);
          burn(f, rng_.spread(5, 120) + r * 3);
          reads(f, cursor, tb, static_cast<int>(rng_.chance(2, 5) ? rng_.spread(1, 3) : 0), full);
          f.cr += 1 + r;
          callLine("FETCH", cursor, f, 0, r, 0, plh);
          total.cpu += f.cpu;
          total.p += f.p;
          total.cr += f.cr;
          rows += r;
          if (t.agg || !rng_.chance(kMoreFetch, 1000)) break;
        }
      } else {
        waitLine(cursor, evToClient, rng_.between(1, 3), kDriverId, 1, 0, lastObj_);
      }
      if (exec == 0 && !plan_.empty()) {
        total.t0 = p.t0;
        statLines(cursor, plan_, rows, total);
      }
      uint64_t r = rng_.below(10000);
      int64_t think = r < 3    ? rng_.spread(2000000, 30000000)
                      : r < 60 ? rng_.spread(50000, 2000000)
                               : rng_.spread(40, 20000);
      waitLine(cursor, evFromClient, think, kDriverId, 1, 0, lastObj_);
      if (!rng_.chance(kMoreExec, 1000)) break;
    }
    now_ += rng_.spread(1, 12);
    out_.s("CLOSE #").s(cursor).s(":c=0,e=").n(rng_.spread(1, 15)).s(",dep=0,type=").n(rng_.chance(1, 3) ? 1 : 0);
    out_.s(",tim=").n(now_);
    out_.nl();
    free_.push_back(ci);
    if (t.kind != 'Q') dml_ = true;
  }

  void unitOfWork() {
    if (now_ - lastStamp_ > 10000000) {
      out_.nl();
      out_.s("*** ");
      writeStamp(out_, kWall0 + (now_ - tim0_) + 3600LL * 1000000);
      out_.nl();
      lastStamp_ = now_;
    }
    int n = static_cast<int>(1 + rng_.below(4));
    for (int i = 0; i < n; ++i) use();
    if (dml_) {
      dml_ = false;
      now_ += rng_.spread(5, 200);
      out_.s("XCTEND rlbk=").n(rng_.chance(1, 100) ? 1 : 0).s(", rd_only=0, tim=").n(now_);
      out_.nl();
      waitLine("0", evLogFileSync, rng_.spread(100, 30000), rng_.between(100, 9000), rng_.spread(100000000, 2000000000),
               0, -1);
      waitLine("0", evToClient, rng_.between(1, 4), kDriverId, 1, 0, -1);
      waitLine("0", evFromClient, rng_.spread(40, 40000), kDriverId, 1, 0, -1);
    }
  }

  Rng rng_;
  Out out_;
  std::vector<Table> tables_;
  std::vector<std::string> nums_, strs_, dates_;
  std::vector<std::string> pool_;
  std::vector<int> free_;
  std::vector<Tmpl> tmpls_;
  std::vector<uint32_t> uses_;
  std::unordered_set<uint64_t> sigs_;
  std::unordered_map<std::string, std::vector<std::vector<int>>> listsByTypes_;
  std::vector<DictQuery> dict_;
  std::vector<PRow> plan_;
  std::string text_;
  int64_t now_ = 0, tim0_ = 0, lastStamp_ = 0, lastObj_ = -1;
  bool dml_ = false;
};

}  // namespace

void writeLiteralTrace(uint64_t seed, uint64_t bytes, std::FILE* f) {
  LiteralGen g(seed, f);
  g.run(bytes);
}

}  // namespace gen
