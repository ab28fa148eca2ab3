// Names of Oracle's numeric codes: command types (oct=), optimizer goals (og=) and bind
// data types (oacdty=). Every code has a result; unknown ones say so.
#include <array>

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

}  // namespace

std::string ResProf::oct2str(int32_t code) {
  // 1000 is no Oracle code: the reader gives it to the pseudo statement of an RPC call.
  if (code == 1000) return "RPC CALL";
  if (code >= 0 && code < static_cast<int32_t>(kCommandTypes.size()) && kCommandTypes[code] != nullptr)
    return kCommandTypes[code];
  return "UNKNOWN";
}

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

std::string ResProf::dty2str(int32_t code) const {
  auto it = dtyNames.find(code);
  if (it != dtyNames.end()) return it->second;
  return strprintf("UNKNOWN [%d]", code);
}

}  // namespace quantrel
