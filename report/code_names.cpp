// Names of Oracle's numeric codes: command types (oct=), optimizer goals (og=) and bind
// data types (oacdty=). Every code has a result; unknown ones say so.
#include <algorithm>
#include <array>
#include <iterator>

#include "analysis/resprof.h"
#include "report/format.h"

namespace quantrel {
namespace {

// Command types 0 to 99; nullptr marks a code without a name.
constexpr std::array<const char*, 100> kCommandTypes = {
    "BACKGROUND",                // 0
    "CREATE TABLE",              // 1
    "INSERT",                    // 2
    "SELECT",                    // 3
    "CREATE CLUSTER",            // 4
    "ALTER CLUSTER",             // 5
    "UPDATE",                    // 6
    "DELETE",                    // 7
    "DROP",                      // 8
    "CREATE INDEX",              // 9
    "DROP INDEX",                // 10
    "ALTER INDEX",               // 11
    "DROP TABLE",                // 12
    "---",                       // 13
    "---",                       // 14
    "ALTER TABLE",               // 15
    "---",                       // 16
    "GRANT",                     // 17
    "REVOKE",                    // 18
    "CREATE SYNONYM",            // 19
    "DROP SYNONYM",              // 20
    "CREATE VIEW",               // 21
    "DROP VIEW",                 // 22
    "---",                       // 23
    "---",                       // 24
    "---",                       // 25
    "LOCK TABLE",                // 26
    "NO OPERATION",              // 27
    "RENAME",                    // 28
    "COMMENT",                   // 29
    "AUDIT",                     // 30
    "NOAUDIT",                   // 31
    "CREATE EXTERNAL DATABASE",  // 32
    "DROP EXTERNAL DATABASE",    // 33
    "CREATE DATABASE",           // 34
    "ALTER DATABASE",            // 35
    "CREATE ROLLBACK SEGMENT",   // 36
    "ALTER ROLLBACK SEGMENT",    // 37
    "DROP ROLLBACK SEGMENT",     // 38
    "CREATE TABLESPACE",         // 39
    "ALTER TABLESPACE",          // 40
    "DROP TABLESPACE",           // 41
    "ALTER SESSION",             // 42
    "ALTER USER",                // 43
    "COMMIT",                    // 44
    "ROLLBACK",                  // 45
    "SAVEPOINT",                 // 46
    "PL/SQL EXECUTE",            // 47
    "SET TRANSACTION",           // 48
    "ALTER SYSTEM SWITCH LOG",   // 49
    "EXPLAIN",                   // 50
    "CREATE USER",               // 51
    "CREATE ROLE",               // 52
    "DROP USER",                 // 53
    "DROP ROLE",                 // 54
    "SET ROLE",                  // 55
    "CREATE SCHEMA",             // 56
    "CREATE CONTROL FILE",       // 57
    "ALTER TRACING",             // 58
    "CREATE TRIGGER",            // 59
    "ALTER TRIGGER",             // 60
    "DROP TRIGGER",              // 61
    "ANALYZE TABLE",             // 62
    "ANALYZE INDEX",             // 63
    "ANALYZE CLUSTER",           // 64
    "CREATE PROFILE",            // 65
    "DROP PROFILE",              // 66
    "ALTER PROFILE",             // 67
    "DROP PROCEDURE",            // 68
    nullptr,                     // 69
    "ALTER RESOURCE COST",       // 70
    "CREATE SNAPSHOT LOG",       // 71
    "ALTER SNAPSHOT LOG",        // 72
    "DROP SNAPSHOT LOG",         // 73
    "CREATE SNAPSHOT",           // 74
    "ALTER SNAPSHOT",            // 75
    "DROP SNAPSHOT",             // 76
    nullptr,                     // 77
    nullptr,                     // 78
    nullptr,                     // 79
    nullptr,                     // 80
    nullptr,                     // 81
    nullptr,                     // 82
    nullptr,                     // 83
    "-",                         // 84
    "TRUNCATE TABLE",            // 85
    "TRUNCATE CLUSTER",          // 86
    "-",                         // 87
    "ALTER VIEW",                // 88
    "-",                         // 89
    "-",                         // 90
    "CREATE FUNCTION",           // 91
    "ALTER FUNCTION",            // 92
    "DROP FUNCTION",             // 93
    "CREATE PACKAGE",            // 94
    "ALTER PACKAGE",             // 95
    "DROP PACKAGE",              // 96
    "CREATE PACKAGE BODY",       // 97
    "ALTER PACKAGE BODY",        // 98
    "DROP PACKAGE BODY",         // 99
};

// Bind data types, by code; two codes may share a name.
constexpr CodeNameTable::Entry kDataTypes[] = {
    {1, "VARCHAR2"},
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
    {231, "TIMESTAMP WITH LOCAL TIME ZONE"},
};
// Checked at compile time, so a row put out of order stops the build instead of making the lookup
// miss codes; a shared name is allowed (2 and 6 both give NUMBER), since only the codes are
// compared.
static_assert(std::is_sorted(std::begin(kDataTypes), std::end(kDataTypes),
                             [](const auto& a, const auto& b) { return a.code < b.code; }),
              "the lookup needs the codes in ascending order");

}  // namespace

// constinit forces constant initialisation over the array and its entry count, so the table is
// ready before any dynamic initialiser, in any translation unit, can call dty2str.
constinit const CodeNameTable ResProf::dtyNames{kDataTypes, std::size(kDataTypes)};

// Three steps: the 1000 pseudo code, then the array indexed by the code, then UNKNOWN. Placeholder
// entries such as "---" at 13 or "-" at 84 count as names and come back as they are; only the
// nullptr slots and codes outside 0 to 99 give UNKNOWN, so 3 gives SELECT while 69 and 100 give
// UNKNOWN.
std::string ResProf::oct2str(int32_t code) {
  // 1000 is no Oracle code: the reader gives it to the pseudo statement of an RPC call.
  if (code == 1000) return "RPC CALL";
  // The bounds test comes before the index, so a negative or too large code never reads outside
  // the array; the size is cast to int32_t to keep the comparison signed, so -1 fails the first
  // test instead of turning into a huge unsigned value.
  if (code >= 0 && code < static_cast<int32_t>(kCommandTypes.size()) && kCommandTypes[code] != nullptr)
    return kCommandTypes[code];
  // Reached for the nullptr slots 69 and 77 to 83 as well as for codes out of range; the code
  // itself is not kept in the text.
  return "UNKNOWN";
}

// Only -1 and 1 to 4 have names; any other goal, such as 0 or 5, gives UNKNOWN without its number.
std::string ResProf::og2str(int32_t code) {
  switch (code) {
    case -1: return "n/a";
    case 1: return "ALL_ROWS";
    case 2: return "FIRST_ROWS";
    case 3: return "RULE";
    case 4: return "CHOOSE";
    default: return "UNKNOWN";
  }
}

// Unlike the other two, an unknown code keeps its number in the result, so dty2str(7) gives
// "UNKNOWN [7]", while codes 11 and 69 both give ROWID.
std::string ResProf::dty2str(int32_t code) const {
  // find answers with end() for a code that is not in the table; that end() pointer is never
  // dereferenced here.
  const CodeNameTable::Entry* it = dtyNames.find(code);
  if (it != dtyNames.end()) return std::string(it->name);
  // The %d conversion is not one that fillTextConversions accepts, so this text always comes from
  // strprintf's vsnprintf path.
  return strprintf("UNKNOWN [%d]", code);
}

}  // namespace quantrel
