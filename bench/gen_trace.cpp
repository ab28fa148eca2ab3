// gen_trace: writes a large synthetic Oracle extended SQL trace (event 10046 with waits and
// binds) for the benchmark. The trace has a 19c header and session lines, then a fixed
// catalogue of statements executed over and over: PARSING IN CURSOR blocks with their SQL
// text, PARSE/EXEC/FETCH lines at depths 0 to 2 (recursive calls written before the call
// that caused them), BINDS blocks, WAIT lines of many events, STAT lines, CLOSE lines,
// ERROR lines and transaction ends, until the output reaches the requested size.
//
// Bind values come from a few bind sets per statement, so the number of distinct bind
// sets stays small however long the trace is; the only things that grow with the size are
// executions. The same seed gives the same bytes everywhere: the generator uses its own
// integer PRNG and no floating point.
//
// This file is the default mode (--mode catalogue) and the command line; the other modes
// are in gen_literal.cpp (literal SQL) and gen_events.cpp (one event name per wait).
//
// Usage: gen_trace [--mode catalogue] --mb N [--seed S] [--statements K] [-o FILE | FILE]
//        gen_trace --mode literal --mb N [--seed S] [-o FILE | FILE]
//        gen_trace --mode events --events N [--seed S] [-o FILE | FILE]
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gen_common.h"
#include "gen_modes.h"

namespace {

using namespace gen;

// ---- the statement catalogue --------------------------------------------------------

enum class Kind { Query, Insert, Update, Delete, Plsql };
// Picks the text and plan that makeAppSql builds. In use(), Aggregate and Report count as full
// scans, so they read in the execute call and not in fetches. Block is set only by makeBlock and
// Dict only by makeDictSql.
enum class Shape { PkLookup, Range, Join, Aggregate, Report, Dml, Block, Dict };

// Bind data types: NUMBER, VARCHAR2, DATE, CHAR, TIMESTAMP.
enum BindType : char { bNum = 'N', bVar = 'V', bDate = 'D', bChar = 'C', bTs = 'T' };

// bindValue builds one value of a bind set once, and it is reprinted each time binds() picks that
// set. The text keeps its quotes for character types; avl holds the unquoted length, and a zero
// avl makes binds() skip both the value line and the dump.
struct BindValue {
  std::string text;  // as written after "value=" (empty for NULL)
  int avl = 0;       // 0 for NULL: no value line
  // Filled only for TIMESTAMP binds: the eleven raw bytes that binds() passes to dump() after the
  // value line.
  uint8_t ts[11] = {};
};

// One row source of a STAT line. id, pid and pos are set by the plan builders, with pid 0 on the
// root. When cost is false the cost, size and card part of the line is left out.
struct PlanRow {
  std::string op;  // operation, options and object, as shown before the statistics
  int id = 1, pid = 0, pos = 1;
  // Object number printed as obj=. It is 0 for operations such as sorts and joins that name no
  // segment.
  int64_t obj = 0;
  bool cost = true;
  // All three are drawn by row(). size is card times a row width drawn between 8 and 200.
  int64_t costV = 1, size = 0, card = 1;
};

// One edge of the recursive call graph, from a parent statement to the catalogue index stmt.
struct Child {
  int stmt;
  // runChildren checks this once per parse or execute of the parent; 1000 means the child runs
  // every time.
  uint32_t perMille;  // chance per execution of the parent call
  int repeat;         // executions when it runs (a loop in the caller)
};

// An application table built from kAppTables by buildTables. obj, pkObj and ixObj are three
// consecutive object numbers.
struct Table {
  std::string name, key, pk, ix;
  // cols and types run in parallel: types[k] is the BindType letter of cols[k], taken from the
  // second field of kAppCols.
  std::vector<std::string> cols;  // without the key
  std::vector<char> types;        // bind type of each column
  int64_t obj, pkObj, ixObj, blocks;
  // Datafile number written as p1 of read waits. buildTables cycles it through 4 to 20 by table
  // position.
  int file;
};

// One catalogue entry. Its text, hash value, sqlid, bind sets, plan and children are fixed at
// build time. The run state below changes as the trace is written, and the same entry is executed
// many times.
struct Stmt {
  Kind kind = Kind::Query;
  Shape shape = Shape::PkLookup;
  // The depth the statement was built for. placeholder() reads it to choose ":B" names, and
  // freeSomeCursors() uses it as the dep of the CLOSE line it writes.
  int dep = 0;
  // Printed as both uid= and lid= on PARSING IN CURSOR. It is 127 for application SQL and 0 for
  // dictionary SQL.
  int uid = 127;
  // Written as oct=. makeAppSql sets 2, 6 or 7 for insert, update or delete, makeBlock sets 47,
  // and queries keep 3.
  int oct = 3;
  // Written as og= on every call line. Dictionary statements get 3 when the text has the rule hint
  // and 4 otherwise.
  int og = 1;
  // Dictionary SQL. It keeps ":n" placeholders even when recursive, prints oacflg=00 in BINDS, and
  // is the only kind that can emit the err=1403 line in fetches.
  bool sys = false;
  bool parallel = false;
  // Set for one statement in ten. Such a statement writes STAT lines after every execution, not
  // only after the first execution that follows a parse.
  bool statEveryExec = false;
  // uniqueHv makes hv unique across the catalogue. plh is printed on EXEC, FETCH and soft PARSE
  // lines; makeBlock sets it to 0.
  int64_t hv = 0, plh = 0;
  std::string sqlid, ad;
  // Written line by line between PARSING IN CURSOR and END OF STMT. len is the length of these
  // lines joined by single newlines, as computed by uniqueText.
  std::vector<std::string> text;
  int64_t len = 0;
  std::vector<char> bindTypes;
  // Each set holds one value per bindTypes entry. binds() picks a set at random for each
  // execution, so the number of distinct values never grows with the trace.
  std::vector<std::vector<BindValue>> bindSets;
  // binds() adds each bind's running offset to this value to get the kxsbbbfp it prints.
  uint64_t bindBase = 0;  // kxsbbbfp of the first bind
  std::vector<PlanRow> plan;
  // ioWaits draws the obj# of each read from here, and the TM enqueue wait uses objs[0] as its p2.
  std::vector<int64_t> objs;  // segments its waits read (table, index)
  int file = 4;
  // Block numbers in read waits are drawn from 128 up to 127 plus this value.
  int64_t blocks = 1000;
  // Run only on a hard parse, and only when the parse happens at depth 0 or 1.
  std::vector<Child> parseChildren;  // recursive SQL of a hard parse
  std::vector<Child> execChildren;   // recursive SQL of each execution
  // Run state.
  int cursor = -1;  // index into the cursor pool, -1 when not open
  // Stays false until the first parse. That parse is hard: it writes mis=1 and plh=0, runs
  // parseChildren, uses longer CPU bursts and has more parse waits.
  bool everParsed = false;
  // parse() sets this whenever the plan is not empty, and use() clears it after writing STAT
  // lines. So STAT lines follow the first execution after each parse.
  bool statPending = false;
};

// What a finished call hands back: cpu, elapsed, physical reads, consistent gets and current gets.
// addChild folds in everything except e, because the parent's elapsed already covers the child's
// time on the shared clock.
struct Totals {
  int64_t c = 0, e = 0, p = 0, cr = 0, cu = 0;
};

// t0 is now_ when the call starts. callLine computes elapsed as now_ minus t0, so all waits and
// burns in between count toward it.
struct Acc {  // one database call being built
  int64_t t0 = 0, cpu = 0, p = 0, cr = 0, cu = 0;
};

// Candidate columns with their bind type letter. buildTables uses the first character of the
// second field as the BindType.
const char* const kAppCols[][2] = {
    {"STATUS", "V"},       {"CREATED_AT", "D"},  {"UPDATED_AT", "D"},  {"AMOUNT", "N"},     {"QUANTITY", "N"},
    {"NAME", "V"},         {"DESCRIPTION", "V"}, {"CUSTOMER_ID", "N"}, {"PRODUCT_ID", "N"}, {"CODE", "V"},
    {"PRIORITY", "N"},     {"REGION", "V"},      {"CURRENCY", "V"},    {"NOTE", "V"},       {"VERSION", "N"},
    {"ACTIVE_FLAG", "C"},  {"EVENT_TS", "T"},    {"DUE_DATE", "D"},    {"ACCOUNT_ID", "N"}, {"EMAIL", "V"},
    {"WAREHOUSE_ID", "N"}, {"PRICE", "N"},       {"DISCOUNT", "N"},    {"CHANNEL", "V"},
};

// Application tables with their key column. When a table's key also appears among these columns,
// it is skipped during column selection.
const char* const kAppTables[][2] = {
    {"ORDERS", "ORDER_ID"},       {"ORDER_LINES", "LINE_ID"},     {"CUSTOMERS", "CUSTOMER_ID"},
    {"ADDRESSES", "ADDRESS_ID"},  {"PRODUCTS", "PRODUCT_ID"},     {"PRODUCT_PRICES", "PRICE_ID"},
    {"INVENTORY", "STOCK_ID"},    {"WAREHOUSES", "WAREHOUSE_ID"}, {"SHIPMENTS", "SHIPMENT_ID"},
    {"PAYMENTS", "PAYMENT_ID"},   {"INVOICES", "INVOICE_ID"},     {"INVOICE_LINES", "INV_LINE_ID"},
    {"ACCOUNTS", "ACCOUNT_ID"},   {"LEDGER_ENTRIES", "ENTRY_ID"}, {"AUDIT_LOG", "AUDIT_ID"},
    {"USERS", "USER_ID"},         {"ROLES", "ROLE_ID"},           {"PROMOTIONS", "PROMO_ID"},
    {"RETURNS", "RETURN_ID"},     {"SUPPLIERS", "SUPPLIER_ID"},   {"PURCHASE_ORDERS", "PO_ID"},
    {"EVENTS_QUEUE", "EVENT_ID"}, {"CARTS", "CART_ID"},           {"CART_ITEMS", "ITEM_ID"},
};

// Package names used by makeBlock in both the BEGIN form and the lower-cased declare form.
const char* const kPackages[] = {"PKG_ORDERS",   "PKG_BILLING", "PKG_STOCK",   "PKG_CUSTOMER",
                                 "PKG_SHIPPING", "PKG_AUDIT",   "PKG_REPORTS", "PKG_QUEUE"};
// Procedure names combined at random with a package to make PL/SQL block text.
const char* const kProcs[] = {"PROCESS", "VALIDATE", "POST",  "REFRESH",   "ALLOCATE", "CLOSE_OUT",
                              "RECALC",  "ENQUEUE",  "APPLY", "LOG_EVENT", "SYNC",     "RESERVE"};

// Dictionary tables with their object number, index and columns, for recursive SQL.
struct DictTable {
  // A dictionary table for recursive SQL. makeDictSql counts the colons in pred to get the bind
  // count, and cluster chooses between a cluster access plan and a batched rowid plus range scan
  // plan.
  const char* name;
  int64_t obj;
  const char* index;
  int64_t ixObj;
  const char* pred;
  bool cluster;
  std::vector<const char*> cols;
};

// The table is a function-local static, built on the first call and shared by every dictionary
// statement after that.
const std::vector<DictTable>& dictTables() {
  static const std::vector<DictTable> t = {
      {"obj$",
       18,
       "I_OBJ2",
       37,
       "owner#=:1 and name=:2 and namespace=:3",
       false,
       {"obj#", "type#", "ctime", "mtime", "stime", "status", "dataobj#", "flags", "oid$", "spare1", "spare2", "spare3",
        "signature", "spare7", "spare8", "spare9"}},
      {"tab$", 4, "I_OBJ#", 3, "obj#=:1", true, {"ts#",      "file#",          "block#", "nvl(bobj#,0)", "nvl(tab#,0)",
                                                 "intcols",  "nvl(clucols,0)", "flags",  "pctfree$",     "pctused$",
                                                 "initrans", "maxtrans",       "rowcnt", "blkcnt",       "empcnt",
                                                 "avgspc",   "chncnt",         "avgrln", "analyzetime",  "samplesize",
                                                 "cols",     "property"}},
      {"col$",
       21,
       "I_OBJ#",
       3,
       "obj#=:1",
       true,
       {"name", "intcol#", "segcol#", "type#", "length", "nvl(precision#,0)", "null$", "fixedstorage",
        "nvl(deflength,0)", "default$", "rowid", "col#", "property", "nvl(charsetid,0)", "nvl(charsetform,0)", "spare1",
        "spare2"}},
      {"user$",
       22,
       "I_USER1",
       46,
       "name=:1",
       false,
       {"user#", "password", "datats#", "tempts#", "type#", "defrole", "resource$", "ptime", "spare1", "spare4",
        "ext_username", "spare2"}},
      {"ind$",
       19,
       "I_OBJ#",
       3,
       "bo#=:1",
       true,
       {"obj#", "type#", "flags", "property", "pctfree$", "initrans", "maxtrans", "blevel", "leafcnt", "distkey",
        "lblkkey", "dblkkey", "clufac", "cols", "analyzetime", "samplesize", "dataobj#"}},
      {"seg$",
       14,
       "I_FILE#_BLOCK#",
       9,
       "ts#=:1 and file#=:2 and block#=:3",
       true,
       {"type#", "blocks", "extents", "minexts", "maxexts", "extsize", "extpct", "user#", "iniexts", "NVL(lists,65535)",
        "NVL(groups,65535)", "cachehint", "hwmincr", "NVL(spare1,0)"}},
      {"hist_head$",
       68,
       "I_HH_OBJ#_INTCOL#",
       70,
       "obj#=:1 and intcol#=:2",
       false,
       {"bucket_cnt", "row_cnt", "cache_cnt", "null_cnt", "timestamp#", "sample_size", "minimum", "maximum", "distcnt",
        "lowval", "hival", "density", "col#", "spare1", "spare2", "avgcln"}},
      {"histgrm$",
       66,
       "I_H_OBJ#_COL#",
       67,
       "obj#=:1 and intcol#=:2 and row#=:3",
       true,
       {"bucket", "endpoint", "col#", "epvalue", "epvalue_raw", "ep_repeat_count", "endpoint_enc"}},
      {"cdef$",
       31,
       "I_CDEF2",
       53,
       "obj#=:1",
       false,
       {"con#", "obj#", "rcon#", "enabled", "nvl(defer,0)", "spare2", "spare3", "refact", "type#", "cols", "intcols",
        "robj#", "match#", "mtime"}},
      {"objauth$",
       61,
       "I_OBJAUTH1",
       62,
       "obj#=:1",
       false,
       {"grantor#", "grantee#", "privilege#", "sequence#", "nvl(option$,0)", "col#"}},
      {"dependency$",
       83,
       "I_DEPENDENCY1",
       85,
       "d_obj#=:1",
       false,
       {"order#", "p_obj#", "p_timestamp", "d_owner#", "nvl(property,0)", "d_attrs", "d_reason"}},
      {"seq$",
       77,
       "I_SEQ1",
       78,
       "obj#=:1",
       false,
       {"increment$", "minvalue", "maxvalue", "cycle#", "order$", "cache", "highwater", "audit$", "flags"}},
      {"access$", 84, "I_ACCESS1", 87, "d_obj#=:1", false, {"order#", "columns", "types", "d_obj#"}},
      {"icol$", 20, "I_OBJ#", 3, "obj#=:1", true, {"pos#", "intcol#", "col#", "spare1", "bo#", "spare2", "spare3"}},
  };
  // Returned by reference, so makeDictSql's DictTable references stay valid for the whole run.
  return t;
}

// Exactly 32 characters, so below(32) can reach each one. uniqueSqlid draws 13 of them per sqlid.
const char* const kSqlidChars = "0123456789abcdfghjkmnpqrstuvwxyz";

// Builds a fixed catalogue of statements, then writes units of work that run them. One Rng stream
// feeds every choice, so each draw and the order of draws fix the output bytes. Changing any draw,
// even one whose value goes unused, shifts everything after it.
class Generator {
 public:
  // The build order matters. buildCatalogue needs tables_, and all three steps draw from rng_, so
  // reordering them would change the whole trace for a given seed.
  Generator(uint64_t seed, int statements, std::FILE* f) : rng_(seed), out_(f) {
    buildTables();
    buildCatalogue(statements);
    buildCursorPool(statements);
  }

  // The size is checked only between units of work. The trace therefore always ends after a
  // complete unit and can run past targetBytes by up to one unit.
  void run(uint64_t targetBytes) {
    header();
    while (out_.size() < targetBytes) unitOfWork();
    out_.flush();
  }

 private:
  // ---- catalogue ---------------------------------------------------------------------

  void buildTables() {
    // Each table takes three consecutive object numbers (table, primary key, index), followed by a
    // gap of 0 to 39 numbers.
    int64_t obj = 73100;
    int i = 0;
    for (const auto& t : kAppTables) {
      Table tb;
      tb.name = t[0];
      tb.key = t[1];
      // The name is cut to 24 characters before adding _PK, and to 22 before adding _IX1, so the
      // names are at most 27 and 26 characters long.
      tb.pk = tb.name.substr(0, std::min<size_t>(tb.name.size(), 24)) + "_PK";
      tb.ix = tb.name.substr(0, std::min<size_t>(tb.name.size(), 22)) + "_IX1";
      tb.obj = obj;
      tb.pkObj = obj + 1;
      tb.ixObj = obj + 2;
      obj += 3 + static_cast<int64_t>(rng_.below(40));
      tb.blocks = rng_.spread(64, 4000000);
      // Files cycle 4, 5, …, 20, then wrap back to 4 for the 18th table.
      tb.file = 4 + (i++ % 17);
      // The table draws 5 to 10 column slots. One of these is lost when the drawn column is the
      // table's own key.
      size_t nCols = 5 + rng_.below(6);
      std::vector<size_t> idx(std::size(kAppCols));
      for (size_t k = 0; k < idx.size(); ++k) idx[k] = k;
      // This is a partial Fisher-Yates shuffle, so the first nCols entries of idx are distinct
      // columns. For example, CUSTOMERS drawing CUSTOMER_ID skips it and keeps one column fewer.
      // That still leaves every table at least four columns, which someCols needs.
      for (size_t k = 0; k < nCols; ++k) {
        size_t j = k + rng_.below(idx.size() - k);
        std::swap(idx[k], idx[j]);
        if (tb.key == kAppCols[idx[k]][0]) continue;
        tb.cols.emplace_back(kAppCols[idx[k]][0]);
        tb.types.push_back(kAppCols[idx[k]][1][0]);
      }
      tables_.push_back(std::move(tb));
    }
  }

  // Redraws until the value is not in hvs_, which holds every hash value issued, including those
  // of literal variants.
  int64_t uniqueHv() {
    for (;;) {
      int64_t hv = rng_.between(10000000, 4294967295);
      if (hvs_.insert(hv).second) return hv;
    }
  }

  // Same scheme as uniqueHv: it keeps drawing 13-character strings until one is not yet in
  // sqlids_.
  std::string uniqueSqlid() {
    for (;;) {
      std::string s;
      for (int i = 0; i < 13; ++i) s.push_back(kSqlidChars[rng_.below(32)]);
      if (sqlids_.insert(s).second) return s;
    }
  }

  // Fills a fixed-width field of lowercase hex from the right, and drops digits beyond width. For
  // example, v=0x1a2 with width 4 gives "01a2".
  std::string hexText(uint64_t v, int width) {
    static const char* d = "0123456789abcdef";
    std::string s(width, '0');
    for (int i = width - 1; i >= 0; --i, v >>= 4) s[i] = d[v & 15];
    return s;
  }

  // Joins the clauses into one line, or one clause per line indented by two blanks.
  static std::vector<std::string> layout(const std::vector<std::string>& clauses, bool multiLine) {
    std::vector<std::string> lines;
    // The single-line form joins clauses with one blank between them. An empty clause list still
    // gives one (empty) line.
    if (!multiLine) {
      std::string one;
      for (const auto& c : clauses) {
        if (!one.empty()) one += ' ';
        one += c;
      }
      lines.push_back(one);
      return lines;
    }
    // The first clause starts at column zero, and each following clause is indented by two blanks.
    for (size_t i = 0; i < clauses.size(); ++i) lines.push_back(i == 0 ? clauses[i] : "  " + clauses[i]);
    return lines;
  }

  // Lowers ASCII letters only. It also lowers quoted literals such as 'CLOSED' inside a clause.
  static std::string lower(std::string s) {
    for (char& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  }

  // Recursive application SQL gets ":B" names and everything else gets plain ":". i is zero-based,
  // so i=0 gives ":B1" or ":1". fresh() sets dep before calling the maker, so this reads the right
  // depth.
  std::string placeholder(const Stmt& s, size_t i) const {
    return (s.dep > 0 && !s.sys ? ":B" : ":") + std::to_string(i + 1);
  }

  // Returns 1 to min(maxN, column count) consecutive columns, starting at a random position and
  // wrapping. For example, 7 columns, start 5 and n 3 give columns 5, 6 and 0.
  std::vector<std::string> someCols(const Table& t, size_t maxN) {
    std::vector<std::string> c;
    size_t n = 1 + rng_.below(std::min(maxN, t.cols.size()));
    size_t start = rng_.below(t.cols.size());
    for (size_t i = 0; i < n; ++i) c.push_back(t.cols[(start + i) % t.cols.size()]);
    return c;
  }

  // Puts prefix in front of each name and separates them with ", ". An empty list gives "".
  static std::string joinCols(const std::vector<std::string>& c, const std::string& prefix) {
    std::string r;
    for (size_t i = 0; i < c.size(); ++i) {
      if (i) r += ", ";
      r += prefix + c[i];
    }
    return r;
  }

  // Draws cost, then card, then the row width, always in that order, so a plan's statistics are
  // fixed by the seed.
  PlanRow row(std::string op, int id, int pid, int pos, int64_t obj, bool cost) {
    PlanRow r;
    r.op = std::move(op);
    r.id = id;
    r.pid = pid;
    r.pos = pos;
    r.obj = obj;
    r.cost = cost;
    r.costV = rng_.spread(1, 20000);
    r.card = rng_.spread(1, 100000);
    r.size = r.card * rng_.between(8, 200);
    return r;
  }

  // An application statement: text clauses, bind types and plan of the chosen shape.
  void makeAppSql(Stmt& s, Shape shape, int literal) {
    // t and u are drawn independently and can be the same table. Join and Report then join a table
    // with itself.
    const Table& t = tables_[rng_.below(tables_.size())];
    const Table& u = tables_[rng_.below(tables_.size())];
    std::vector<std::string> cl;
    // Appends the type and returns the placeholder for its position. Placeholders are therefore
    // numbered in the order the clauses are built.
    auto bindFor = [&](char type) {
      s.bindTypes.push_back(type);
      return placeholder(s, s.bindTypes.size() - 1);
    };
    // Drawn for every shape, including shapes that never use it, which keeps the number of draws
    // per call the same.
    size_t ci = rng_.below(t.cols.size());
    s.shape = shape;
    s.file = t.file;
    s.blocks = t.blocks;
    switch (shape) {
      case Shape::PkLookup:
        s.kind = Kind::Query;
        cl.push_back("SELECT " + joinCols(someCols(t, 6), ""));
        cl.push_back("FROM " + t.name);
        cl.push_back("WHERE " + t.key + " = " + bindFor(bNum));
        // One in four primary key lookups locks the row with FOR UPDATE.
        if (rng_.chance(1, 4)) cl.push_back("FOR UPDATE");
        s.plan.push_back(row("TABLE ACCESS BY INDEX ROWID " + t.name, 1, 0, 1, t.obj, true));
        s.plan.push_back(row("INDEX UNIQUE SCAN " + t.pk, 2, 1, 1, t.pkObj, true));
        s.objs = {t.obj, t.pkObj};
        break;
      case Shape::Range:
        s.kind = Kind::Query;
        cl.push_back("SELECT " + joinCols(someCols(t, 5), "t."));
        cl.push_back("FROM " + t.name + " t");
        cl.push_back("WHERE t." + t.cols[ci] + " = " + bindFor(t.types[ci]));
        // literal is -1 except for literal variants. Variants are built from the same draws and
        // differ only in this number (1, 8, 15 or 22).
        if (literal >= 0) cl.push_back("AND t." + t.key + " > " + std::to_string(literal));
        if (rng_.chance(1, 2)) {
          // Takes the next column, wrapping, so with one column ci and cj are the same.
          size_t cj = (ci + 1) % t.cols.size();
          cl.push_back("AND t." + t.cols[cj] + " <= " + bindFor(t.types[cj]));
        }
        if (rng_.chance(1, 3)) cl.push_back("AND t.STATUS <> 'CLOSED'");
        cl.push_back("ORDER BY t." + t.key + (rng_.chance(1, 2) ? " DESC" : ""));
        s.plan.push_back(row("SORT ORDER BY ", 1, 0, 1, 0, true));
        s.plan.push_back(row("TABLE ACCESS BY INDEX ROWID BATCHED " + t.name, 2, 1, 1, t.obj, true));
        s.plan.push_back(row("INDEX RANGE SCAN " + t.ix, 3, 2, 1, t.ixObj, true));
        s.objs = {t.obj, t.ixObj};
        break;
      case Shape::Join:
        s.kind = Kind::Query;
        {
          std::string colsA = joinCols(someCols(t, 3), "a.");
          std::string colsB = joinCols(someCols(u, 3), "b.");
          cl.push_back("SELECT " + colsA + ", " + colsB);
        }
        cl.push_back("FROM " + t.name + " a");
        cl.push_back("JOIN " + u.name + " b ON b." + u.key + " = a." + t.key);
        cl.push_back("WHERE a." + t.key + " = " + bindFor(bNum));
        // The optional second predicate always uses u's first column and its bind type.
        if (rng_.chance(1, 2)) cl.push_back("AND b." + u.cols[0] + " = " + bindFor(u.types[0]));
        s.plan.push_back(row("NESTED LOOPS  ", 1, 0, 1, 0, true));
        s.plan.push_back(row("NESTED LOOPS  ", 2, 1, 1, 0, true));
        s.plan.push_back(row("TABLE ACCESS BY INDEX ROWID " + t.name, 3, 2, 1, t.obj, true));
        s.plan.push_back(row("INDEX UNIQUE SCAN " + t.pk, 4, 3, 1, t.pkObj, true));
        s.plan.push_back(row("INDEX UNIQUE SCAN " + u.pk, 5, 2, 2, u.pkObj, true));
        s.plan.push_back(row("TABLE ACCESS BY INDEX ROWID " + u.name, 6, 1, 2, u.obj, true));
        s.objs = {t.obj, t.pkObj, u.obj, u.pkObj};
        break;
      case Shape::Aggregate:
        s.kind = Kind::Query;
        cl.push_back("SELECT COUNT(*), SUM(" + t.cols[ci] + ")");
        cl.push_back("FROM " + t.name);
        // The filter uses the column after ci, wrapping. Its bind type comes from the same
        // position.
        cl.push_back("WHERE " + t.cols[(ci + 1) % t.cols.size()] + " = " + bindFor(t.types[(ci + 1) % t.cols.size()]));
        // Only literal variants of Aggregate add this clause; literal is -1 otherwise.
        if (literal >= 0) cl.push_back("AND PRIORITY = " + std::to_string(literal));
        s.plan.push_back(row("SORT AGGREGATE ", 1, 0, 1, 0, false));
        s.plan.push_back(row("TABLE ACCESS FULL " + t.name, 2, 1, 1, t.obj, true));
        s.objs = {t.obj};
        break;
      case Shape::Report:
        s.kind = Kind::Query;
        // One report in three is parallel. It gets the hint, a PX plan of ten rows, and in use()
        // PX waits in place of reads.
        s.parallel = rng_.chance(1, 3);
        cl.push_back(std::string("SELECT ") + (s.parallel ? "/*+ PARALLEL(4) */ " : "") + "a." + t.cols[ci] +
                     ", COUNT(*), SUM(b." + u.cols[0] + ")");
        cl.push_back("FROM " + t.name + " a, " + u.name + " b");
        cl.push_back("WHERE b." + u.key + " = a." + t.key);
        {
          size_t cj = (ci + 1) % t.cols.size();
          // Two binds of the same column type are drawn in order, so the BETWEEN bounds are
          // numbered :n and :n+1.
          std::string from = bindFor(t.types[cj]);
          std::string to = bindFor(t.types[cj]);
          cl.push_back("AND a." + t.cols[cj] + " BETWEEN " + from + " AND " + to);
        }
        cl.push_back("GROUP BY a." + t.cols[ci]);
        if (s.parallel) {
          s.plan.push_back(row("PX COORDINATOR  ", 1, 0, 1, 0, false));
          s.plan.push_back(row("PX SEND QC (RANDOM) :TQ10001", 2, 1, 1, 0, true));
          s.plan.push_back(row("HASH GROUP BY ", 3, 2, 1, 0, true));
          s.plan.push_back(row("PX RECEIVE  ", 4, 3, 1, 0, true));
          s.plan.push_back(row("PX SEND HASH :TQ10000", 5, 4, 1, 0, true));
          s.plan.push_back(row("HASH JOIN  ", 6, 5, 1, 0, true));
          s.plan.push_back(row("PX BLOCK ITERATOR  ", 7, 6, 1, 0, true));
          s.plan.push_back(row("TABLE ACCESS FULL " + t.name, 8, 7, 1, t.obj, true));
          s.plan.push_back(row("PX BLOCK ITERATOR  ", 9, 6, 2, 0, true));
          s.plan.push_back(row("TABLE ACCESS FULL " + u.name, 10, 9, 1, u.obj, true));
        } else {
          s.plan.push_back(row("HASH GROUP BY ", 1, 0, 1, 0, true));
          s.plan.push_back(row("HASH JOIN  ", 2, 1, 1, 0, true));
          s.plan.push_back(row("TABLE ACCESS FULL " + t.name, 3, 2, 1, t.obj, true));
          s.plan.push_back(row("TABLE ACCESS FULL " + u.name, 4, 2, 2, u.obj, true));
        }
        s.objs = {t.obj, u.obj};
        break;
      case Shape::Dml: {
        // Values 0–3 make an insert, 4–7 an update and 8–9 a delete, so the split is 40/40/20.
        int what = static_cast<int>(rng_.below(10));
        if (what < 4) {
          s.kind = Kind::Insert;
          s.oct = 2;
          std::vector<std::string> cols = someCols(t, 6);
          std::string vals;
          // The key takes bind 1 as a NUMBER. Each listed column then adds one bind of its own
          // type.
          s.bindTypes.push_back(bNum);
          vals = placeholder(s, 0);
          for (const auto& c : cols) {
            // The columns come from t.cols itself, so find always locates them and k is a valid
            // index.
            size_t k = std::find(t.cols.begin(), t.cols.end(), c) - t.cols.begin();
            vals += ", " + bindFor(t.types[k]);
          }
          cl.push_back("INSERT INTO " + t.name + " (" + t.key + ", " + joinCols(cols, "") + ")");
          cl.push_back("VALUES (" + vals + ")");
          s.plan.push_back(row("LOAD TABLE CONVENTIONAL  " + t.name, 1, 0, 1, t.obj, false));
        } else if (what < 8) {
          s.kind = Kind::Update;
          s.oct = 6;
          cl.push_back("UPDATE " + t.name);
          cl.push_back("SET " + t.cols[ci] + " = " + bindFor(t.types[ci]) + ", VERSION = VERSION + 1");
          cl.push_back("WHERE " + t.key + " = " + bindFor(bNum));
          s.plan.push_back(row("UPDATE  " + t.name, 1, 0, 1, 0, false));
          s.plan.push_back(row("INDEX UNIQUE SCAN " + t.pk, 2, 1, 1, t.pkObj, true));
        } else {
          s.kind = Kind::Delete;
          s.oct = 7;
          cl.push_back("DELETE FROM " + t.name);
          cl.push_back("WHERE " + t.cols[ci] + " = " + bindFor(t.types[ci]));
          s.plan.push_back(row("DELETE  " + t.name, 1, 0, 1, 0, false));
          s.plan.push_back(row("INDEX RANGE SCAN " + t.ix, 2, 1, 1, t.ixObj, true));
        }
        s.objs = {t.obj, t.pkObj, t.ixObj};
        break;
      }
      // Block and Dict are never passed in; buildCatalogue chooses only shapes from PkLookup to
      // Dml.
      default: break;
    }
    // Two in five statements are written one clause per line. This is drawn before the lowercase
    // and comment draws.
    bool multi = rng_.chance(2, 5);
    // Only top-level statements are ever lowered. A third of them are written in lower case.
    if (s.dep == 0 && rng_.chance(1, 3))
      for (auto& c : cl) c = lower(c);
    s.text = layout(cl, multi);
    // One top-level statement in six gets a leading comment naming its first table, added to the
    // first line.
    if (s.dep == 0 && rng_.chance(1, 6)) s.text.front() = "/* app:" + lower(t.name) + " */ " + s.text.front();
    // Drawn after the text, so it is the last draw of makeAppSql.
    s.plh = rng_.between(100000000, 4294967295);
  }

  void makeBlock(Stmt& s) {
    s.kind = Kind::Plsql;
    s.shape = Shape::Block;
    s.oct = 47;
    s.og = 1;
    // PL/SQL blocks carry no plan: every PARSE, EXEC and FETCH of a block prints plh=0.
    s.plh = 0;
    const char* pkg = kPackages[rng_.below(std::size(kPackages))];
    const char* proc = kProcs[rng_.below(std::size(kProcs))];
    // Each block gets 1 to 4 arguments. The first is always NUMBER, and each later one is VARCHAR2
    // or NUMBER with even odds.
    size_t nb = 1 + rng_.below(4);
    std::string args;
    for (size_t i = 0; i < nb; ++i) {
      s.bindTypes.push_back(i == 0 ? bNum : (rng_.chance(1, 2) ? bVar : bNum));
      if (i) args += ", ";
      args += placeholder(s, i);
    }
    // Half of the blocks are a one-line BEGIN call. The rest are a declare block that returns the
    // function result through an extra bind numbered one past the arguments, whose NUMBER type is
    // appended afterwards.
    if (rng_.chance(1, 2)) {
      s.text = {std::string("BEGIN ") + pkg + "." + proc + "(" + args + "); END;"};
    } else {
      s.text = {"declare",
                "  l_rc number;",
                "begin",
                std::string("  l_rc := ") + lower(pkg) + "." + lower(proc) + "(" + args + ");",
                "  :" + std::to_string(nb + 1) + " := l_rc;",
                "end;"};
      s.bindTypes.push_back(bNum);
    }
  }

  void makeDictSql(Stmt& s) {
    const auto& dt = dictTables();
    const DictTable& d = dt[rng_.below(dt.size())];
    s.sys = true;
    s.uid = 0;
    s.oct = 3;
    s.shape = Shape::Dict;
    s.kind = Kind::Query;
    // Draws og before the text, because og 3 adds the rule hint.
    s.og = rng_.chance(1, 4) ? 3 : 4;
    // Picks 3 up to the column count, starting anywhere and wrapping. For access$ with 4 columns,
    // below(2) gives 3 or 4 columns.
    size_t n = 3 + rng_.below(d.cols.size() - 2);
    size_t start = rng_.below(d.cols.size());
    std::string cols;
    for (size_t i = 0; i < n && i < d.cols.size(); ++i) {
      if (i) cols += ",";
      cols += d.cols[(start + i) % d.cols.size()];
    }
    std::string q =
        std::string("select ") + (s.og == 3 ? "/*+ rule */ " : "") + cols + " from " + d.name + " where " + d.pred;
    // One bind per colon in the predicate. For example, "owner#=:1 and name=:2 and namespace=:3"
    // gives three binds.
    int nb = 0;
    for (const char* p = d.pred; *p; ++p)
      if (*p == ':') ++nb;
    // All binds are NUMBER except the second one of obj$, which is VARCHAR2.
    for (int i = 0; i < nb; ++i) s.bindTypes.push_back(i == 1 && std::strcmp(d.name, "obj$") == 0 ? bVar : bNum);
    // A quarter of the texts add ORDER BY on the table's first listed column.
    if (rng_.chance(1, 4)) q += " order by " + std::string(d.cols[0]);
    s.text = {q};
    // Clustered tables get a cluster access over a unique index scan. The others get a batched
    // rowid access over an index range scan.
    if (d.cluster) {
      s.plan.push_back(row(std::string("TABLE ACCESS CLUSTER ") + upperDollar(d.name), 1, 0, 1, d.obj, true));
      s.plan.push_back(row(std::string("INDEX UNIQUE SCAN ") + d.index, 2, 1, 1, d.ixObj, true));
    } else {
      s.plan.push_back(
          row(std::string("TABLE ACCESS BY INDEX ROWID BATCHED ") + upperDollar(d.name), 1, 0, 1, d.obj, true));
      s.plan.push_back(row(std::string("INDEX RANGE SCAN ") + d.index, 2, 1, 1, d.ixObj, true));
    }
    s.objs = {d.obj, d.ixObj};
    // Reads of dictionary segments go to file 1, with block numbers up to 20127.
    s.file = 1;
    s.blocks = 20000;
    s.plh = rng_.between(100000000, 4294967295);
  }

  // Upper-cases ASCII letters only and leaves '$' and '#' as they are, so "hist_head$" becomes
  // "HIST_HEAD$".
  static std::string upperDollar(const char* n) {
    std::string s(n);
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }

  // The key stored in texts_ and the text whose length becomes len. Lines are joined with '\n'.
  std::string joinedText(const Stmt& s) const {
    std::string t;
    for (size_t i = 0; i < s.text.size(); ++i) {
      if (i) t += '\n';
      t += s.text[i];
    }
    return t;
  }

  // Makes the text unique in the catalogue (different statements, different texts).
  void uniqueText(Stmt& s) {
    // Each retry adds a further suffix to the last line, so the suffixes pile up. The second retry
    // ends in " and rownum <= 1 and rownum <= 2", or " -- v1 -- v2" for PL/SQL.
    int n = 0;
    while (!texts_.insert(joinedText(s)).second) {
      ++n;
      s.text.back() += (s.kind == Kind::Plsql ? " -- v" : " and rownum <= ") + std::to_string(n);
    }
    // len is measured on the final text, after any suffixes and including the newlines between
    // lines.
    s.len = static_cast<int64_t>(joinedText(s).size());
  }

  BindValue bindValue(char type) {
    BindValue v;
    // One value in 25 is NULL: empty text and avl 0, so no value line is written.
    if (rng_.chance(1, 25)) return v;  // NULL
    switch (type) {
      case bNum: {
        // One NUMBER in 20 is negative.
        int64_t x = rng_.chance(1, 20) ? -rng_.spread(1, 99999) : rng_.spread(0, 999999999);
        v.text = std::to_string(x);
        int64_t digits = static_cast<int64_t>(v.text.size()) - (x < 0 ? 1 : 0);
        // avl counts one byte plus one per two digits, plus one for a sign. For example, 12345
        // gives 1+3=4, and -42 gives 1+1+1=3.
        v.avl = static_cast<int>(1 + (digits + 1) / 2 + (x < 0 ? 1 : 0));
        break;
      }
      case bVar: {
        static const char* words[] = {
            "OPEN",  "CLOSED", "PENDING",           "SHIPPED",           "EUR", "USD", "NORTH", "SOUTH", "WEB", "STORE",
            "ACME-", "ORD-",   "alice@example.com", "priority handling", "X"};
        std::string w = words[rng_.below(std::size(words))];
        // Prefix words ending in '-' get a number appended. For example, "ORD-" with 4821 becomes
        // "ORD-4821", with avl 8.
        if (w.back() == '-') w += std::to_string(rng_.between(1000, 99999));
        v.text = "\"" + w + "\"";
        v.avl = static_cast<int>(w.size());
        break;
      }
      case bChar:
        v.text = rng_.chance(1, 2) ? "\"Y\"" : "\"N\"";
        v.avl = 1;
        break;
      case bDate: {
        // As the server shows a DATE: month/day/year hour:minute:second, no zero padding.
        int64_t f[6] = {rng_.between(1, 12), rng_.between(1, 28), rng_.between(2019, 2024),
                        rng_.between(0, 23), rng_.between(0, 59), rng_.between(0, 59)};
        v.text = "\"" + std::to_string(f[0]) + "/" + std::to_string(f[1]) + "/" + std::to_string(f[2]) + " " +
                 std::to_string(f[3]) + ":" + std::to_string(f[4]) + ":" + std::to_string(f[5]) + "\"";
        // DATE binds always report avl 7, whatever the printed text.
        v.avl = 7;
        break;
      }
      case bTs: {
        // Internal TIMESTAMP: century+100, year+100, month, day, hour+1, minute+1, second+1,
        // then the nanoseconds as four bytes, most significant first.
        int year = static_cast<int>(rng_.between(2019, 2024));
        // A multiple of 1000, at most 999999000, so it fits in the four bytes written below.
        uint32_t nanos = static_cast<uint32_t>(rng_.between(0, 999999) * 1000);
        // For example, year 2021 stores 120 and 121, and the hour byte runs 1 to 24 for hours 0 to
        // 23.
        uint8_t b[11] = {static_cast<uint8_t>(year / 100 + 100),
                         static_cast<uint8_t>(year % 100 + 100),
                         static_cast<uint8_t>(rng_.between(1, 12)),
                         static_cast<uint8_t>(rng_.between(1, 28)),
                         static_cast<uint8_t>(rng_.between(1, 24)),
                         static_cast<uint8_t>(rng_.between(1, 60)),
                         static_cast<uint8_t>(rng_.between(1, 60)),
                         static_cast<uint8_t>(nanos >> 24),
                         static_cast<uint8_t>(nanos >> 16),
                         static_cast<uint8_t>(nanos >> 8),
                         static_cast<uint8_t>(nanos)};
        std::memcpy(v.ts, b, sizeof b);
        // The value line of a TIMESTAMP is always this fixed text. dump() writes the actual bytes
        // after it.
        v.text = "Unhandled datatype (180) found in kxsbndinf";
        v.avl = 11;
        break;
      }
    }
    return v;
  }

  void makeBindSets(Stmt& s) {
    // Statements without binds get no sets, and use() never calls binds() for them.
    if (s.bindTypes.empty()) return;
    // One statement in five gets 1 to 12 sets; the others get 1 to 5.
    size_t sets = 1 + rng_.below(rng_.chance(1, 5) ? 12 : 5);
    for (size_t i = 0; i < sets; ++i) {
      std::vector<BindValue> set;
      for (char t : s.bindTypes) set.push_back(bindValue(t));
      s.bindSets.push_back(std::move(set));
    }
    // The base is 0x7f0000000000 plus a multiple of 16, so it is 16-byte aligned.
    s.bindBase = 0x7f0000000000ull + (rng_.below(0xffffffffull) << 4);
  }

  // The order of draws is fixed: hash value, sqlid, address, text suffixes, bind sets, then
  // statEveryExec. uniqueText runs before makeBindSets, and its suffixes add no binds.
  void finish(Stmt& s) {
    s.hv = uniqueHv();
    s.sqlid = uniqueSqlid();
    s.ad = hexText(rng_.between(0x100000000, 0xfffffffff), 9);
    uniqueText(s);
    makeBindSets(s);
    s.statEveryExec = rng_.chance(1, 10);
  }

  // A new statement made by `make`, retried a few times when its text is already taken.
  template <class Make>
  Stmt fresh(int dep, Make make) {
    Stmt s;
    // Rebuilds from scratch up to 50 times while the text is taken. After that the last attempt is
    // kept, and uniqueText makes it unique with suffixes.
    for (int tries = 0; tries < 50; ++tries) {
      s = Stmt();
      // dep must be set before make runs, because placeholder reads it.
      s.dep = dep;
      make(s);
      if (!texts_.count(joinedText(s))) break;
    }
    finish(s);
    return s;
  }

  void buildCatalogue(int k) {
    // With k=300 this gives 135 top-level, 60 application dep-1, 45 dictionary dep-1 and 60
    // dictionary dep-2 statements. With k=10 it gives 4, 2, 1 and 3.
    int nTop = std::max(4, k * 45 / 100);
    int nApp1 = k * 20 / 100;
    int nSys1 = k * 15 / 100;
    int nSys2 = std::max(0, k - nTop - nApp1 - nSys1);
    // Top level: application SQL and PL/SQL blocks; a few literal variants of one text.
    std::vector<int> blocks;
    while (static_cast<int>(st_.size()) < nTop) {
      uint64_t r = rng_.below(100);
      // 18% of top-level slots are PL/SQL blocks. The last slot is forced to a block when none
      // exists yet, because dep-1 application statements are given callers only from blocks.
      if (r < 18 || (blocks.empty() && nApp1 > 0 && static_cast<int>(st_.size()) == nTop - 1)) {
        blocks.push_back(static_cast<int>(st_.size()));
        st_.push_back(fresh(0, [&](Stmt& s) { makeBlock(s); }));
        continue;
      }
      // Draws 18–39 (22%) give a primary key lookup, 40–54 a range, 55–64 a join, 65–69 an
      // aggregate, 70–74 a report, and 75–99 DML.
      Shape shape = r < 40   ? Shape::PkLookup
                    : r < 55 ? Shape::Range
                    : r < 65 ? Shape::Join
                    : r < 70 ? Shape::Aggregate
                    : r < 75 ? Shape::Report
                             : Shape::Dml;
      // Only range and aggregate shapes can carry a literal, and one in five of them becomes a
      // group of literal variants.
      bool variants = (shape == Shape::Range || shape == Shape::Aggregate) && rng_.chance(1, 5);
      if (!variants) {
        st_.push_back(fresh(0, [&](Stmt& s) { makeAppSql(s, shape, -1); }));
        continue;
      }
      // Literal SQL: the same text with another number, as an application that does not
      // bind every value writes it; each is its own statement with its own hash value.
      uint64_t saved = rng_.next();
      int n = static_cast<int>(2 + rng_.below(3));
      for (int v = 0; v < n && static_cast<int>(st_.size()) < nTop; ++v) {
        Rng again(saved);
        // The swap makes makeAppSql draw from the replay stream. The swap back lets finish() draw
        // the hash value and sqlid from the main stream, so each variant gets its own.
        std::swap(rng_, again);
        Stmt sv;
        sv.dep = 0;
        makeAppSql(sv, shape, 1 + v * 7);
        std::swap(rng_, again);
        finish(sv);
        st_.push_back(std::move(sv));
      }
    }
    // The catalogue is laid out as top level [0, firstApp1), application dep 1 [firstApp1,
    // firstSys1), dictionary dep 1 [firstSys1, firstSys2), and dictionary dep 2 [firstSys2, end).
    int firstApp1 = static_cast<int>(st_.size());
    for (int i = 0; i < nApp1; ++i) {
      uint64_t r = rng_.below(100);
      Shape shape = r < 45 ? Shape::PkLookup : r < 60 ? Shape::Range : r < 70 ? Shape::Join : Shape::Dml;
      st_.push_back(fresh(1, [&](Stmt& s) { makeAppSql(s, shape, -1); }));
    }
    int firstSys1 = static_cast<int>(st_.size());
    for (int i = 0; i < nSys1; ++i) st_.push_back(fresh(1, [&](Stmt& s) { makeDictSql(s); }));
    int firstSys2 = static_cast<int>(st_.size());
    for (int i = 0; i < nSys2; ++i) {
      // A couple of dictionary statements run at both depths: same text, same hash value.
      if (i < 2 && firstSys2 > firstSys1 + i) {
        Stmt s = st_[firstSys1 + i];
        s.dep = 2;
        s.parseChildren.clear();
        s.execChildren.clear();
        st_.push_back(std::move(s));
      } else {
        st_.push_back(fresh(2, [&](Stmt& s) { makeDictSql(s); }));
      }
    }
    int end = static_cast<int>(st_.size());

    // Who calls whom. Every recursive statement gets at least one caller.
    for (int i = firstApp1; i < firstSys1; ++i) {
      int b = blocks[rng_.below(blocks.size())];
      st_[b].execChildren.push_back({i, static_cast<uint32_t>(rng_.between(500, 1000)),
                                     rng_.chance(1, 5) ? static_cast<int>(rng_.between(2, 4)) : 1});
    }
    // A block left without children gets one dep-1 application statement that runs on every
    // execution.
    for (int b : blocks)
      if (st_[b].execChildren.empty() && firstSys1 > firstApp1)
        st_[b].execChildren.push_back({static_cast<int>(rng_.between(firstApp1, firstSys1 - 1)), 1000, 1});
    std::vector<int> dep0;
    for (int i = 0; i < firstApp1; ++i) dep0.push_back(i);
    std::vector<int> dep1;
    // dep1 holds both application and dictionary dep-1 statements, so either kind can call a dep-2
    // statement.
    for (int i = firstApp1; i < firstSys2; ++i) dep1.push_back(i);
    // Each dep-1 dictionary statement gets 1 to 3 top-level callers. It always runs on the
    // caller's hard parse, and half the time it also runs on executions at a low per-mille. The
    // same caller can be picked twice.
    for (int i = firstSys1; i < firstSys2; ++i) {
      int callers = static_cast<int>(1 + rng_.below(3));
      for (int c = 0; c < callers; ++c) {
        Stmt& p = st_[rng_.pick(dep0)];
        p.parseChildren.push_back({i, 1000, 1});
        if (rng_.chance(1, 2)) p.execChildren.push_back({i, static_cast<uint32_t>(rng_.spread(2, 60)), 1});
      }
    }
    // Dep-2 statements are reached only through dep-1 callers, at their hard parse and in two of
    // three cases also at 5 to 150 per mille of executions.
    for (int i = firstSys2; i < end && !dep1.empty(); ++i) {
      int callers = static_cast<int>(1 + rng_.below(3));
      for (int c = 0; c < callers; ++c) {
        Stmt& p = st_[rng_.pick(dep1)];
        p.parseChildren.push_back({i, 1000, 1});
        if (rng_.chance(2, 3)) p.execChildren.push_back({i, static_cast<uint32_t>(rng_.spread(5, 150)), 1});
      }
    }
    // A few application statements are popular, most are not.
    std::vector<int> order = dep0;
    // Shuffles the top-level indices so popularity does not follow catalogue order.
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng_.below(i)]);
    uint64_t total = 0;
    for (size_t r = 0; r < order.size(); ++r) {
      // Rank r weighs 1000000/(r+1)+200. Rank 0 weighs 1000200, rank 1 weighs 500200 and rank 134
      // weighs 7662, and cumTop_ holds the running sums.
      total += 1000000 / (r + 1) + 200;
      cumTop_.push_back(total);
      topOrder_.push_back(order[r]);
    }
  }

  void buildCursorPool(int k) {
    // With k=300 the pool has 198 cursors. Pools never have fewer than 64.
    size_t n = static_cast<size_t>(std::max(64, k / 2 + 48));
    std::unordered_set<int64_t> seen;
    int64_t base = 140600000000000 + static_cast<int64_t>(rng_.below(90000000000));
    while (pool_.size() < n) {
      // Cursor numbers are distinct multiples of 8 above base. They are turned into strings once,
      // so each line prints a stored string.
      int64_t c = base + static_cast<int64_t>(rng_.below(4000000)) * 8;
      if (seen.insert(c).second) pool_.push_back(std::to_string(c));
    }
    for (size_t i = 0; i < n; ++i) freeCursors_.push_back(static_cast<int>(i));
  }

  // ---- time --------------------------------------------------------------------------

  // The wall-clock stamp of a trace time, as "*** " lines write it (local time +01:00).
  void stamp(int64_t tim) { writeStamp(out_, wall0_ + (tim - tim0_) + 3600LL * 1000000); }

  // ---- lines -------------------------------------------------------------------------

  void header() {
    // tim0_ depends on the seed, but wall0_ is the fixed kWall0, so the "***" stamps start at the
    // same wall time for every seed.
    tim0_ = 5793511830707 + static_cast<int64_t>(rng_.below(1000000000));
    now_ = tim0_;
    wall0_ = kWall0;
    writePreamble(out_, wall0_ + 3600LL * 1000000);
    lastStamp_ = now_;
    // The session was idle before tracing began: waits before the first call.
    waitLine("0", evToClient, 2, kDriverId, 1, 0, -1);
    waitLine("0", evFromClient, rng_.spread(1000, 3000000), kDriverId, 1, 0, -1);
  }

  // Valid only while s.cursor is not negative, that is, between a parse and a freeing close.
  const std::string& cur(const Stmt& s) const { return pool_[static_cast<size_t>(s.cursor)]; }

  // One WAIT line ending now + ela.
  void waitLine(std::string_view cursor, Ev ev, int64_t ela, int64_t p1, int64_t p2, int64_t p3, int64_t obj) {
    // The clock advances by ela before printing, so tim= is the end of the wait. The parameter
    // names come from the event's entry in kEv.
    now_ += ela;
    const EvDef& d = kEv[ev];
    out_.s("WAIT #").s(cursor).s(": nam='").s(d.name).s("' ela= ").n(ela);
    out_.c(' ').s(d.p1).c('=').n(p1).c(' ').s(d.p2).c('=').n(p2).c(' ').s(d.p3).c('=').n(p3);
    out_.s(" obj#=").n(obj).s(" tim=").n(now_);
    out_.nl();
  }

  // CPU time always advances the trace clock as well, so a call's c never exceeds its e.
  void burn(Acc& a, int64_t us) {
    now_ += us;
    a.cpu += us;
  }

  // Physical reads of the statement's segments inside a call.
  void ioWaits(Acc& a, const Stmt& s, int count, bool fullScan) {
    // Each read first burns some CPU, then picks an object and a block in 128 to blocks+127. The
    // object is kept in lastObj_ for later waits.
    for (int i = 0; i < count; ++i) {
      burn(a, rng_.spread(2, 120));
      int64_t obj = s.objs.empty() ? -1 : rng_.pick(s.objs);
      lastObj_ = obj;
      int64_t block = 128 + static_cast<int64_t>(rng_.below(static_cast<uint64_t>(std::max<int64_t>(s.blocks, 1))));
      uint64_t r = rng_.below(1000);
      if (!fullScan) {
        // Index access: 96% single-block reads, 2.5% parallel reads of 2–12 blocks, 1% read by
        // another session (no physical read counted), and 0.5% cluster transfers, split CR for
        // 995–997 and current for 998–999.
        if (r < 960) {
          waitLine(cur(s), evSeqRead, rng_.spread(60, 12000), s.file, block, 1, obj);
          a.p += 1;
        } else if (r < 985) {
          int64_t n = rng_.between(2, 12);
          waitLine(cur(s), evParallelRead, rng_.spread(200, 20000), 1, n, n, obj);
          a.p += n;
        } else if (r < 995) {
          waitLine(cur(s), evReadByOther, rng_.spread(100, 20000), s.file, block, 1, obj);
        } else {
          waitLine(cur(s), r < 998 ? evGcCr2Way : evGcCur2Way, rng_.spread(80, 3000), s.file, block, 1, obj);
        }
      } else {
        // Full-scan reads cover 8 to 128 blocks: 60% direct path, 35% scattered, and 5% fall back
        // to one single block.
        int64_t n = int64_t{1} << rng_.between(3, 7);
        if (r < 600) {
          waitLine(cur(s), evDirectRead, rng_.spread(300, 60000), s.file, block, n, obj);
        } else if (r < 950) {
          waitLine(cur(s), evScatRead, rng_.spread(200, 40000), s.file, block, n, obj);
        } else {
          waitLine(cur(s), evSeqRead, rng_.spread(60, 12000), s.file, block, 1, obj);
          n = 1;
        }
        a.p += n;
      }
    }
  }

  // Occasional waits that are not reads: latches, buffer busy, cluster, memory.
  // Every draw is a statement of its own: the order of evaluation of arguments differs
  // between compilers, and the bytes must not.
  void miscWaits(Acc& a, const Stmt& s) {
    // Only 103 draws in 10000 write a wait. They split 40/20/15/20/5/3 over latch, buffer busy, gc
    // grant, PGA memory, latch free and disk file operations.
    uint64_t r = rng_.below(10000);
    if (r >= 103) return;
    burn(a, rng_.spread(1, 50));
    int64_t ela, p1, p2;
    if (r < 40) {
      ela = rng_.spread(1, 3000);
      p1 = 0x0000000A8F3E1B20 + static_cast<int64_t>(rng_.below(4096)) * 64;
      waitLine(cur(s), evLatchCBC, ela, p1, 228, 0, lastObj_);
    } else if (r < 60) {
      ela = rng_.spread(10, 20000);
      p2 = 128 + static_cast<int64_t>(rng_.below(50000));
      waitLine(cur(s), evBufferBusy, ela, s.file, p2, 1, lastObj_);
    } else if (r < 75) {
      ela = rng_.spread(50, 2000);
      p2 = 128 + static_cast<int64_t>(rng_.below(50000));
      waitLine(cur(s), evGcCrGrant, ela, s.file, p2, 1, lastObj_);
    } else if (r < 95) {
      waitLine(cur(s), evPgaMemOp, rng_.spread(2, 200), 65536, 1, 0, -1);
    } else if (r < 100) {
      ela = rng_.spread(5, 5000);
      p1 = 0x60009F28 + static_cast<int64_t>(rng_.below(64)) * 8;
      p2 = rng_.between(1, 700);
      waitLine(cur(s), evLatchFree, ela, p1, p2, 0, lastObj_);
    } else {
      waitLine(cur(s), evDiskFileOps, rng_.spread(5, 500), 2, 0, 8, -1);
    }
  }

  // The waits of a parse: the shared pool and library cache are busy at hard parses.
  void parseWaits(Acc& a, const Stmt& s, bool hard) {
    uint64_t r = rng_.below(1000);
    int64_t ela, p1, p2, p3;
    // A hard parse has a 6% shared pool latch, 3% library cache lock, 2% cursor pin or mutex and
    // 1.5% library cache pin. A soft parse has 0.5% lock and 0.3% pin or mutex, and nothing
    // otherwise.
    if (hard && r < 60) {
      burn(a, rng_.spread(5, 100));
      ela = rng_.spread(5, 5000);
      p1 = 0x6011F4A8 + static_cast<int64_t>(rng_.below(7)) * 8;
      waitLine(cur(s), evLatchSP, ela, p1, 551, 0, -1);
    } else if (r < (hard ? 90u : 5u)) {
      burn(a, rng_.spread(5, 100));
      ela = rng_.spread(20, 20000);
      p1 = 0x9A3F0000 + static_cast<int64_t>(rng_.below(65536)) * 8;
      p2 = 0x9B770000 + static_cast<int64_t>(rng_.below(65536)) * 8;
      waitLine(cur(s), evLibCacheLock, ela, p1, p2, 301, -1);
    } else if (r < (hard ? 110u : 8u)) {
      burn(a, rng_.spread(5, 100));
      Ev ev = rng_.chance(1, 2) ? evCursorPinS : evMutexX;
      ela = rng_.spread(5, 10000);
      p2 = static_cast<int64_t>(rng_.below(1000)) << 32;
      p3 = 21474836480 + static_cast<int64_t>(rng_.below(9));
      // The cursor pin and mutex waits carry the statement's hash value as p1.
      waitLine(cur(s), ev, ela, s.hv, p2, p3, -1);
    } else if (hard && r < 125) {
      burn(a, rng_.spread(5, 100));
      ela = rng_.spread(20, 5000);
      p1 = 0x9A3F0000 + static_cast<int64_t>(rng_.below(65536)) * 8;
      p2 = 0x9C110000 + static_cast<int64_t>(rng_.below(65536)) * 8;
      waitLine(cur(s), evLibCachePin, ela, p1, p2, 301, -1);
    }
  }

  // The call line; returns what the caller's call takes over from it.
  Totals callLine(const char* kind, const Stmt& s, int dep, const Acc& a, int mis, int64_t rows, int64_t plh) {
    // Reads everything from the accumulator and the clock, so it must be called only after the
    // call's last wait or burn.
    Totals t;
    t.e = now_ - a.t0;
    t.c = a.cpu;
    t.p = a.p;
    t.cr = a.cr;
    t.cu = a.cu;
    out_.s(kind).s(" #").s(cur(s)).s(":c=").n(t.c).s(",e=").n(t.e).s(",p=").n(t.p).s(",cr=").n(t.cr);
    out_.s(",cu=").n(t.cu).s(",mis=").n(mis).s(",r=").n(rows).s(",dep=").n(dep).s(",og=").n(s.og);
    out_.s(",plh=").n(plh).s(",tim=").n(now_);
    out_.nl();
    return t;
  }

  void addChild(Acc& a, const Totals& t) {
    a.cpu += t.c;
    a.p += t.p;
    a.cr += t.cr;
    a.cu += t.cu;
  }

  // Each edge is checked once per call. When it fires, the child runs repeat times, each preceded
  // by a short CPU burst in the parent.
  void runChildren(Acc& a, const std::vector<Child>& children, int dep) {
    for (const Child& c : children) {
      if (!rng_.chance(c.perMille, 1000)) continue;
      for (int i = 0; i < c.repeat; ++i) {
        burn(a, rng_.spread(2, 80));
        addChild(a, use(c.stmt, dep));
      }
    }
  }

  // Takes a random free cursor by swapping it with the last entry and popping. Returns -1 when
  // none are free.
  int takeCursor() {
    if (freeCursors_.empty()) return -1;
    size_t i = rng_.below(freeCursors_.size());
    int c = freeCursors_[i];
    freeCursors_[i] = freeCursors_.back();
    freeCursors_.pop_back();
    return c;
  }

  // The time advance and the printed e= are separate draws. Only types 0 and 1 return the cursor
  // to the pool; type 3 leaves it on the statement, so the next use skips the parse.
  void closeCursor(Stmt& s, int dep, int type) {
    now_ += rng_.spread(1, 12);
    out_.s("CLOSE #").s(cur(s)).s(":c=0,e=").n(rng_.spread(1, 12)).s(",dep=").n(dep).s(",type=").n(type);
    out_.s(",tim=").n(now_);
    out_.nl();
    if (type == 0 || type == 1) {
      freeCursors_.push_back(s.cursor);
      s.cursor = -1;
    }
  }

  Totals parse(int si, int dep) {
    Stmt& s = st_[si];
    // The cursor is taken first because parseWaits and the children's CPU time already print or
    // need this cursor.
    s.cursor = takeCursor();
    if (s.cursor < 0) return Totals{};  // every cursor is busy: the statement is not run
    Acc a;
    a.t0 = now_;
    bool hard = !s.everParsed;
    burn(a, hard ? rng_.spread(40, 3000) : rng_.spread(4, 80));
    parseWaits(a, s, hard);
    // Hard-parse children run at dep+1 before the PARSING IN CURSOR block. Their lines therefore
    // come before their parent's, as in a real trace.
    if (hard && dep < 2) runChildren(a, s.parseChildren, dep + 1);
    if (hard) burn(a, rng_.spread(20, 1500));
    out_.s("PARSING IN CURSOR #").s(cur(s)).s(" len=").n(s.len).s(" dep=").n(dep).s(" uid=").n(s.uid);
    out_.s(" oct=").n(s.oct).s(" lid=").n(s.uid).s(" tim=").n(now_).s(" hv=").n(s.hv).s(" ad='").s(s.ad);
    out_.s("' sqlid='").s(s.sqlid).s("'");
    out_.nl();
    for (const auto& l : s.text) {
      out_.s(l);
      out_.nl();
    }
    out_.s("END OF STMT");
    out_.nl();
    // A hard parse prints mis=1 and plh=0, while a soft parse prints mis=0 and the statement's
    // plh.
    Totals t = callLine("PARSE", s, dep, a, hard ? 1 : 0, 0, hard ? 0 : s.plh);
    s.everParsed = true;
    s.statPending = !s.plan.empty();
    return t;
  }

  void binds(const Stmt& s) {
    // Each execution picks one of the statement's bind sets.
    const std::vector<BindValue>& set = s.bindSets[rng_.below(s.bindSets.size())];
    out_.s("BINDS #").s(cur(s)).c(':');
    out_.nl();
    out_.nl();
    int64_t off = 0, total = 0;
    // Space per bind: NUMBER 24, DATE 8, TIMESTAMP 16, character types 32. For N, V, D the total
    // is 64 and the offsets are 0, 24 and 56.
    auto sizeOf = [](char t) -> int64_t { return t == bNum ? 24 : t == bDate ? 8 : t == bTs ? 16 : 32; };
    for (char t : s.bindTypes) total += sizeOf(t);
    for (size_t i = 0; i < s.bindTypes.size(); ++i) {
      char t = s.bindTypes[i];
      const BindValue& v = set[i];
      out_.s(" Bind#").n(static_cast<int64_t>(i));
      out_.nl();
      // mxl is 22, 7 or 11 for NUMBER, DATE and TIMESTAMP. For character types it is 32, or 128
      // when the value is longer than 32, and the parenthesised field shows avl with a minimum of
      // 1.
      int mxl = t == bNum ? 22 : t == bDate ? 7 : t == bTs ? 11 : (v.avl > 32 ? 128 : 32);
      int dty = t == bNum ? 2 : t == bVar ? 1 : t == bDate ? 12 : t == bChar ? 96 : 180;
      out_.s("  oacdty=")
          .z(dty, 2)
          .s(" mxl=")
          .z(mxl, 2)
          .c('(')
          .z(t == bVar || t == bChar ? std::max(v.avl, 1) : mxl, 2);
      out_.s(") mxlc=00 mal=00 scl=").s(t == bTs ? "06" : "00").s(" pre=00");
      out_.nl();
      bool chars = t == bVar || t == bChar;
      out_.s("  oacflg=").s(s.sys ? "00" : "03").s(" fl2=").s(chars ? "1000010" : "1000000").s(" frm=");
      // siz shows the total of all binds on the first bind and 0 on the rest.
      out_.s(chars ? "01" : "00").s(" csi=").s(chars ? "873" : "00").s(" siz=").n(i == 0 ? total : 0);
      out_.s(" off=").n(off);
      out_.nl();
      uint64_t addr = s.bindBase + static_cast<uint64_t>(off);
      out_.s("  kxsbbbfp=").hex(addr, 12, false).s("  bln=").z(mxl, 2).s("  avl=").z(v.avl, 2);
      out_.s("  flg=").s(i == 0 ? "05" : "01");
      out_.nl();
      off += sizeOf(t);
      // NULL binds stop here, so they get neither a value line nor a dump.
      if (v.avl == 0) continue;
      out_.s("  value=").s(v.text);
      out_.nl();
      if (t == bTs) dump(addr, v.ts, 11);
    }
  }

  // A memory dump of a bind the server cannot show, as little-endian 32-bit words.
  void dump(uint64_t addr, const uint8_t* bytes, int n) {
    out_.s("Dump of memory from 0x").hex(addr, 16, true).s(" to 0x").hex(addr + static_cast<uint64_t>(n), 16, true);
    out_.nl();
    // Rounds up to whole 4-byte words, four per line. Eleven bytes make three words on one line,
    // and the missing fourth column is padded with nine blanks.
    int words = (n + 3) / 4;
    for (int w0 = 0; w0 < words; w0 += 4) {
      out_.hex(addr + static_cast<uint64_t>(w0) * 4, 12, true);
      std::string view;
      for (int w = w0; w < w0 + 4; ++w) {
        if (w >= words) {
          out_.s("         ");
          continue;
        }
        uint32_t word = 0;
        for (int b = 3; b >= 0; --b) {
          int idx = w * 4 + b;
          // Builds the word from its four bytes, last byte highest, which makes it little-endian.
          // Bytes past n count as zero.
          word = (word << 8) | (idx < n ? bytes[idx] : 0);
        }
        out_.c(' ').hex(word, 8, true);
        for (int b = 0; b < 4; ++b) {
          int idx = w * 4 + b;
          uint8_t ch = idx < n ? bytes[idx] : 0;
          // Shows ASCII letters and digits and prints a dot for everything else. For example, the
          // year bytes 120 and 121 show as "xy".
          view.push_back((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                             ? static_cast<char>(ch)
                             : '.');
        }
      }
      out_.s("  [").s(view).c(']');
      out_.nl();
    }
  }

  void statLines(const Stmt& s, int64_t rows, int64_t cr, int64_t pr, int64_t e) {
    int64_t n = static_cast<int64_t>(s.plan.size());
    for (int64_t i = 0; i < n; ++i) {
      const PlanRow& r = s.plan[static_cast<size_t>(i)];
      // Row i gets (n−i)/n of the totals, and the root gets all of them. With 3 rows, 10 rows and
      // cr 90, the counts are 10, 7 and 4, and cr is 90, 60 and 30.
      int64_t share = n - i;
      int64_t cnt = i == 0 ? rows : rows * share / n + (rows > 0 ? 1 : 0);
      out_.s("STAT #").s(cur(s)).s(" id=").n(r.id).s(" cnt=").n(cnt).s(" pid=").n(r.pid).s(" pos=").n(r.pos);
      out_.s(" obj=").n(r.obj).s(" op='").s(r.op).s(" (cr=").n(cr * share / n).s(" pr=").n(pr * share / n);
      out_.s(" pw=0 str=1 time=").n(e * share / n).s(" us");
      if (r.cost) out_.s(" cost=").n(r.costV).s(" size=").n(r.size).s(" card=").n(r.card);
      out_.s(")'");
      out_.nl();
    }
  }

  // A round trip ends: the client is told (unless a fetch already did), then thinks.
  void roundTrip(std::string_view cursor, bool tellClient) {
    // The client is told in 1 to 4 µs. Think time is 5–60 s for 2 draws in 10000, 0.1–5 s for the
    // next 38, and 40 µs–40 ms otherwise.
    if (tellClient) waitLine(cursor, evToClient, rng_.between(1, 4), kDriverId, 1, 0, lastObj_);
    uint64_t r = rng_.below(10000);
    int64_t ela = r < 2    ? rng_.spread(5000000, 60000000)
                  : r < 40 ? rng_.spread(100000, 5000000)
                           : rng_.spread(40, 40000);
    waitLine(cursor, evFromClient, ela, kDriverId, 1, 0, lastObj_);
  }

  // One use of a statement at a depth: parse when its cursor is not open, bind, execute,
  // fetch, row sources, close. Returns the totals the calling call takes over.
  Totals use(int si, int dep) {
    Totals sum;
    auto add = [&sum](const Totals& t) {
      sum.c += t.c;
      sum.e += t.e;
      sum.p += t.p;
      sum.cr += t.cr;
      sum.cu += t.cu;
    };
    Stmt& s0 = st_[si];
    // Read before parse() sets everParsed, so the EXEC line can show mis=1 on 30% of first
    // executions.
    bool hardNow = !s0.everParsed;
    if (s0.cursor < 0) {
      add(parse(si, dep));
      if (st_[si].cursor < 0) return sum;  // no cursor left: the statement is not run
    }
    // st_ is read again here after parse(), which may itself have run recursive uses.
    Stmt& s = st_[si];
    // Bind values are written before EXEC, once per execution, from the chosen bind set.
    if (!s.bindTypes.empty()) binds(s);

    // EXEC
    Acc a;
    a.t0 = now_;
    burn(a, rng_.spread(3, 120));
    int64_t rows = 0, fetchRows = 0;
    bool full = s.shape == Shape::Aggregate || s.shape == Shape::Report;
    // Execute-time children run at dep+1 only when called at depth 0 or 1, so dep-2 statements
    // never run children.
    if (dep < 2) runChildren(a, s.execChildren, dep + 1);
    switch (s.kind) {
      case Kind::Plsql:
        burn(a, rng_.spread(10, 2000));
        rows = 1;
        break;
      case Kind::Query:
        if (s.parallel) {
          // A parallel query writes join-ack and parse-reply waits, then 2 to 12 execute replies.
          // A third of those replies have sender 200 and p2=2, and one query in five adds a
          // credit-send wait.
          for (Ev ev : {evPxJoinAck, evPxParseReply}) {
            burn(a, rng_.spread(10, 200));
            int64_t ela = rng_.spread(20, 3000);
            waitLine(cur(s), ev, ela, kPxSlave + rng_.between(1, 8), 1, 0, -1);
          }
          int n = static_cast<int>(rng_.between(2, 12));
          for (int i = 0; i < n; ++i) {
            burn(a, rng_.spread(5, 100));
            bool sleep = rng_.chance(1, 3);
            int64_t ela = rng_.spread(500, 2000000);
            int64_t sender = sleep ? 200 : kPxSlave + rng_.between(1, 8);
            waitLine(cur(s), evPxExecReply, ela, sender, sleep ? 2 : 1, 0, -1);
          }
          if (rng_.chance(1, 5)) {
            int64_t ela = rng_.spread(10, 5000);
            int64_t sender = kPxSlave + rng_.between(1, 8);
            int64_t qref = rng_.spread(10000000, 99999999);
            waitLine(cur(s), evPxCreditSend, ela, sender, 1, qref, -1);
          }
          a.cr += rng_.between(5, 60);
        } else if (full) {
          // Hash joins and aggregates read in the execute call.
          ioWaits(a, s, static_cast<int>(rng_.spread(0, 24)), true);
          // One report in eight spills to temp, with six alternating write and read waits.
          if (s.shape == Shape::Report && rng_.chance(1, 8)) {
            for (int i = 0; i < 6; ++i) {
              int64_t ela = rng_.spread(100, 20000);
              int64_t dba = rng_.spread(1000, 9999999);
              waitLine(cur(s), i % 2 == 0 ? evDirectWriteTemp : evDirectReadTemp, ela, 201, dba, 31, -1);
            }
          }
          a.cr += rng_.spread(200, 200000);
          burn(a, rng_.spread(500, 300000));
        }
        break;
      default: {  // DML
        // Five DML executions in six touch one row; the rest touch 0 to 200.
        rows = rng_.chance(1, 6) ? rng_.spread(0, 200) : 1;
        ioWaits(a, s, static_cast<int>(rng_.spread(0, 4)), false);
        miscWaits(a, s);
        uint64_t r = rng_.below(10000);
        // Draws 0–35 give a row lock, 36–40 a TM enqueue and 41–44 a sequence enqueue for inserts
        // only. Other DML in 41–44, like all DML in 45–46, falls through to the log switch wait.
        if (r < 36) {  // row lock, mostly exclusive (mode 6), sometimes share (mode 4)
          burn(a, rng_.spread(5, 100));
          int64_t ela = r < 30 ? rng_.spread(1000, 3000000) : rng_.spread(500, 500000);
          int64_t slot = rng_.spread(65536, 99999999);
          int64_t seq = rng_.spread(1000, 999999);
          waitLine(cur(s), evEnqTX, ela, r < 30 ? kEnqTX6 : kEnqTX4, slot, seq, lastObj_);
        } else if (r < 41) {
          burn(a, rng_.spread(5, 100));
          waitLine(cur(s), evEnqTM, rng_.spread(500, 900000), kEnqTM3, s.objs.empty() ? 0 : s.objs[0], 0, lastObj_);
        } else if (r < 45 && s.kind == Kind::Insert) {
          burn(a, rng_.spread(5, 100));
          int64_t ela = rng_.spread(100, 50000);
          waitLine(cur(s), evEnqSQ, ela, kEnqSQ6, 74000 + rng_.between(0, 99), 0, lastObj_);
        } else if (r < 47) {
          waitLine(cur(s), evLogSwitch, rng_.spread(10000, 900000), 0, 0, 0, lastObj_);
        }
        // cr and cu grow with the rows touched, plus a small fixed base.
        a.cr += rng_.between(1, 6) + rows;
        a.cu += rows * rng_.between(1, 4);
        a.cu += rng_.between(0, 3);
        burn(a, rng_.spread(20, 800));
        burn(a, rows * rng_.between(5, 30));
        break;
      }
    }
    int mis = hardNow && rng_.chance(3, 10) ? 1 : 0;
    // STAT lines total the reads of execute plus all fetches. parseE lets their time leave out the
    // parse elapsed that sum already holds.
    int64_t execCr = a.cr, execP = a.p;
    int64_t parseE = sum.e;
    add(callLine("EXEC", s, dep, a, mis, rows, s.plh));
    // About one top-level insert, update or delete in 2000 writes an ERROR line after its EXEC.
    if (s.kind != Kind::Query && s.kind != Kind::Plsql && dep == 0 && rng_.chance(1, 2000)) {
      out_.s("ERROR #").s(cur(s)).s(":err=1 tim=").n(now_);
      out_.nl();
    }

    // FETCH
    int64_t totalCr = execCr, totalP = execP;
    if (s.kind == Kind::Query) {
      // Wanted rows: primary key lookups 0 or 1 (10% zero), aggregates 1, reports 1–300,
      // everything else 0–120.
      int64_t want = s.shape == Shape::PkLookup    ? (rng_.chance(1, 10) ? 0 : 1)
                     : s.shape == Shape::Aggregate ? 1
                     : s.shape == Shape::Report    ? rng_.spread(1, 300)
                                                   : rng_.spread(0, 120);
      // At depth 0 the array size is 10, so 25 rows fetch as 10, 10 and 5, and 20 rows end with a
      // fourth, empty fetch.
      int64_t arraySize = dep == 0 ? 10 : 1000;
      int64_t left = want;
      bool first = true;
      // A fetch that returns fewer rows than asked for ends the cursor; after a full batch
      // one more fetch finds the end.
      for (;;) {
        // Top-level fetches are separated by client round trips. Each fetch is preceded by a
        // message to the client.
        if (dep == 0) {
          if (!first) {
            // The client asks for the next batch: the previous round trip ended.
            waitLine(cur(s), evFromClient, rng_.spread(30, 3000), kDriverId, 1, 0, lastObj_);
          }
          waitLine(cur(s), evToClient, rng_.between(1, 3), kDriverId, 1, 0, lastObj_);
        }
        Acc f;
        f.t0 = now_;
        int64_t r = std::min(left, arraySize);
        burn(f, rng_.spread(5, 100));
        burn(f, r * rng_.between(2, 20));
        if (s.parallel) {
          int64_t ela = rng_.spread(200, 500000);
          waitLine(cur(s), evPxExecReply, ela, kPxSlave + rng_.between(1, 8), 1, 0, -1);
          // The signal ack goes only on the last fetch, when what is left fits in one batch.
          if (left <= arraySize) waitLine(cur(s), evPxSignalAck, rng_.spread(10, 3000), kPxQC, 1, 0, -1);
        } else if (!full) {
          // One fetch in three of an index access does 1 to 1+r/4 reads. The first fetch adds 2
          // extra consistent gets, and joins cost 4 per row.
          ioWaits(f, s, static_cast<int>(rng_.chance(1, 3) ? rng_.spread(1, 1 + r / 4) : 0), false);
          f.cr += 1 + r * (s.shape == Shape::Join ? 4 : 1) + (first ? 2 : 0);
        }
        // Batches of at least 8 rows send more data to the client one time in 20.
        if (dep == 0 && r >= 8 && rng_.chance(1, 20))
          waitLine(cur(s), evMoreDataTo, rng_.spread(5, 300), kDriverId, 8100, 0, lastObj_);
        miscWaits(f, s);
        totalCr += f.cr;
        totalP += f.p;
        add(callLine("FETCH", s, dep, f, 0, r, s.plh));
        fetchRows += r;
        left -= r;
        first = false;
        // About one recursive dictionary fetch in 8000 is followed by an err=1403 line.
        if (dep > 0 && s.sys && rng_.chance(1, 8000)) {
          out_.s("ERROR #").s(cur(s)).s(":err=1403 tim=").n(now_);
          out_.nl();
        }
        if (r < arraySize) break;
      }
    }
    if (!s.plan.empty() && (s.statPending || s.statEveryExec)) {
      // Queries count fetched rows, and other statements count the rows from EXEC.
      statLines(s, s.kind == Kind::Query ? fetchRows : rows, totalCr, totalP, sum.e - parseE);
      s.statPending = false;
    }
    if (dep > 0) {
      // Recursive cursors close after each use: 1 in 40 with type 0, which frees the cursor, and
      // the rest with type 3, which keeps it open.
      closeCursor(s, dep, rng_.chance(1, 40) ? 0 : 3);
    } else {
      // Queries already told the client during their fetches, so only other kinds send a message
      // here. One top-level use in 30 then closes its cursor and frees it.
      roundTrip(cur(s), s.kind != Kind::Query);
      if (rng_.chance(1, 30)) closeCursor(s, 0, rng_.chance(1, 4) ? 0 : 1);
    }
    return sum;
  }

  // The application keeps its statements open; an old one is closed when cursors run short.
  void freeSomeCursors() {
    // Keeps at least 32 cursors free by closing up to 16 random open statements per pass, with
    // type 0. It stops when none are open.
    while (freeCursors_.size() < 32) {
      std::vector<int> open;
      for (size_t i = 0; i < st_.size(); ++i)
        if (st_[i].cursor >= 0) open.push_back(static_cast<int>(i));
      if (open.empty()) return;
      for (int k = 0; k < 16 && !open.empty(); ++k) {
        size_t j = rng_.below(open.size());
        Stmt& s = st_[open[j]];
        closeCursor(s, s.dep, 0);
        open[j] = open.back();
        open.pop_back();
      }
    }
  }

  void parseError() {
    // With no free cursor nothing is written, though unitOfWork has already counted the error.
    int c = takeCursor();
    if (c < 0) return;
    static const char* bad[] = {"select STATUS, NOTE from ORDER_ARCHIVE where ORDER_ID = :1",
                                "SELECT COUNT(*) FROM CUSTOMERS WHERE REGION = :1 AND",
                                "update INVENTORY set QTY = QTY - :1 where STOCK_ID = :2"};
    // Each error number belongs to the text at the same index, and the third text also gets oct=6.
    static const int err[] = {942, 936, 904};
    size_t k = rng_.below(3);
    const std::string& cursor = pool_[static_cast<size_t>(c)];
    now_ += rng_.spread(50, 2000);
    out_.s("PARSE ERROR #").s(cursor).s(":len=").n(static_cast<int64_t>(std::strlen(bad[k])));
    out_.s(" dep=0 uid=127 oct=").n(k == 2 ? 6 : 3).s(" lid=127 tim=").n(now_).s(" err=").n(err[k]);
    out_.nl();
    out_.s(bad[k]);
    out_.nl();
    now_ += 2;
    out_.s("CLOSE #").s(cursor).s(":c=0,e=2,dep=0,type=0,tim=").n(now_);
    out_.nl();
    waitLine(cursor, evBreakReset, 3, kDriverId, 1, 0, -1);
    waitLine(cursor, evBreakReset, rng_.spread(50, 500), kDriverId, 0, 0, -1);
    waitLine(cursor, evFromClient, rng_.spread(500, 200000), kDriverId, 1, 0, -1);
    // The cursor goes back to the pool here, because no statement holds it.
    freeCursors_.push_back(c);
  }

  int pickTop() {
    // Finds the first cumulative weight above x. For example, with sums 1000200 and 1500400,
    // x=1000200 picks rank 1.
    uint64_t x = rng_.below(cumTop_.back());
    size_t i = static_cast<size_t>(std::upper_bound(cumTop_.begin(), cumTop_.end(), x) - cumTop_.begin());
    return topOrder_[std::min(i, topOrder_.size() - 1)];
  }

  // One business transaction: a few top-level statements, then commit or not.
  void unitOfWork() {
    // Cursors are freed first, so the uses below have at least 32 cursors to take.
    freeSomeCursors();
    // A "***" stamp line is written whenever more than 10 s of trace time have passed since the
    // last one.
    if (now_ - lastStamp_ > 10000000) {
      out_.nl();
      out_.s("*** ");
      stamp(now_);
      out_.nl();
      lastStamp_ = now_;
    }
    if (rng_.chance(1, 200)) {
      static const char* actions[] = {"checkout", "order-entry", "billing-run", "stock-sync", "report"};
      out_.s("*** ACTION NAME:(").s(actions[rng_.below(std::size(actions))]).s(") ");
      stamp(now_);
      out_.nl();
    }
    // A few failed parses, at fixed points so that every trace of some size has them.
    ++units_;
    // Parse errors come at unit 300 and then every 100000th unit, at most 12 in all. Any trace
    // long enough to reach those units has them.
    if (parseErrors_ < 12 && (units_ == 300 || units_ % 100000 == 0)) {
      ++parseErrors_;
      parseError();
    }
    int n = static_cast<int>(1 + rng_.below(5));
    bool dml = false;
    for (int i = 0; i < n; ++i) {
      int si = pickTop();
      use(si, 0);
      Kind k = st_[si].kind;
      // PL/SQL blocks count as DML, so a unit that ran a block always ends its transaction.
      dml = dml || k == Kind::Insert || k == Kind::Update || k == Kind::Delete || k == Kind::Plsql;
    }
    if (dml) {
      now_ += rng_.spread(5, 200);
      // One DML unit in 100 rolls back without a log file sync. The others commit and wait for the
      // sync.
      bool rollback = rng_.chance(1, 100);
      out_.s("XCTEND rlbk=").n(rollback ? 1 : 0).s(", rd_only=0, tim=").n(now_);
      out_.nl();
      if (!rollback) {
        int64_t ela = rng_.spread(100, 30000);
        int64_t buffer = rng_.between(100, 9000);
        int64_t scn = rng_.spread(100000000, 2000000000);
        waitLine("0", evLogFileSync, ela, buffer, scn, 0, -1);
      }
      roundTrip("0", true);
    } else if (rng_.chance(1, 5)) {
      now_ += rng_.spread(5, 100);
      out_.s("XCTEND rlbk=0, rd_only=1, tim=").n(now_);
      out_.nl();
      roundTrip("0", true);
    }
  }

  // The single random stream for the build and the run alike. Any change in how often it is drawn
  // changes every later byte.
  Rng rng_;
  Out out_;
  std::vector<Table> tables_;
  std::vector<Stmt> st_;
  // These sets are used only while building, to keep hash values, sqlids and texts unique across
  // the catalogue.
  std::unordered_set<int64_t> hvs_;
  std::unordered_set<std::string> sqlids_, texts_;
  // pool_ holds the cursor numbers as text. freeCursors_ holds indices into it that no statement
  // currently holds.
  std::vector<std::string> pool_;
  std::vector<int> freeCursors_;
  // cumTop_ and topOrder_ run in parallel: the running weights and the top-level statement at each
  // rank.
  std::vector<uint64_t> cumTop_;
  std::vector<int> topOrder_;
  // now_ is the trace clock in microseconds. tim0_ and wall0_ map it to the wall clock for stamps,
  // and lastStamp_ times the next "***" line.
  int64_t now_ = 0, tim0_ = 0, wall0_ = 0, lastStamp_ = 0;
  // The object of the latest read, reused as obj# by later waits. It starts at -1, before any
  // read.
  int64_t lastObj_ = -1;
  int parseErrors_ = 0;
  int64_t units_ = 0;
};

void usage() {
  std::fputs(
      "usage: gen_trace [--mode catalogue] --mb N [--seed S] [--statements K] [-o FILE | FILE]\n"
      "       gen_trace --mode literal --mb N [--seed S] [-o FILE | FILE]\n"
      "       gen_trace --mode events --events N [--seed S] [-o FILE | FILE]\n",
      stderr);
  // Exits with status 2 on any bad or missing argument.
  std::exit(2);
}

bool toU64(const char* s, uint64_t& v) {
  if (!s || !*s) return false;
  // Accepts only an unsigned decimal number spanning the whole string. Empty text, a sign,
  // trailing characters or an out-of-range value make it fail.
  auto r = std::from_chars(s, s + std::strlen(s), v);
  return r.ec == std::errc() && *r.ptr == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults: seed 1 and 300 statements. mb and events stay 0 until given, which is what the mode
  // check relies on.
  uint64_t mb = 0, seed = 1, statements = 300, events = 0;
  std::string_view mode = "catalogue";
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--mb") {
      // Megabytes must be between 1 and 1000000.
      if (!toU64(v, mb) || mb == 0 || mb > 1000000) usage();
      ++i;
    } else if (a == "--seed") {
      if (!toU64(v, seed)) usage();
      ++i;
    } else if (a == "--statements") {
      if (!toU64(v, statements) || statements < 10 || statements > 1000000) usage();
      ++i;
    } else if (a == "--mode") {
      if (!v) usage();
      mode = v;
      if (mode != "catalogue" && mode != "literal" && mode != "events") usage();
      ++i;
    } else if (a == "--events") {
      if (!toU64(v, events) || events == 0 || events > 1000000000) usage();
      ++i;
    } else if (a == "-o" || a == "--out") {
      if (!v) usage();
      path = v;
      ++i;
    } else if (!a.empty() && a[0] != '-' && !path) {
      path = argv[i];
    } else {
      usage();
    }
  }
  // Each mode takes its own size: megabytes of output, or a number of events.
  if ((mode == "events") != (events != 0) || (mode == "events") == (mb != 0)) usage();
  std::FILE* f = stdout;
  if (path) {
    // Opened in binary mode so the bytes are the same on every platform.
    f = std::fopen(path, "wb");
    if (!f) {
      std::perror(path);
      return 1;
    }
  }
  if (mode == "literal") {
    // mb << 20 turns megabytes into bytes. The largest allowed value is about 10^12, which fits
    // easily in 64 bits.
    gen::writeLiteralTrace(seed, mb << 20, f);
  } else if (mode == "events") {
    gen::writeEventsTrace(seed, events, f);
  } else {
    Generator g(seed, static_cast<int>(statements), f);
    g.run(mb << 20);
  }
  // A failed flush or close is reported as a write error. stdout is flushed but never closed.
  if (std::fflush(f) != 0 || (path && std::fclose(f) != 0)) {
    std::perror("gen_trace: write");
    return 1;
  }
  return 0;
}
