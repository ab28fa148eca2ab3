// Code names: command types, optimizer goals and bind data types.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "analysis/resprof.h"

namespace quantrel {
namespace {

// The command-type names as Oracle documents them, with the pseudo type 1000 of RPC calls.
// clang-format off
const std::map<int32_t, std::string> kCommandTypes = {
    {0, "BACKGROUND"},
    {1, "CREATE TABLE"},
    {2, "INSERT"},
    {3, "SELECT"},
    {4, "CREATE CLUSTER"},
    {5, "ALTER CLUSTER"},
    {6, "UPDATE"},
    {7, "DELETE"},
    {8, "DROP"},
    {9, "CREATE INDEX"},
    {10, "DROP INDEX"},
    {11, "ALTER INDEX"},
    {12, "DROP TABLE"},
    {13, "---"},
    {14, "---"},
    {15, "ALTER TABLE"},
    {16, "---"},
    {17, "GRANT"},
    {18, "REVOKE"},
    {19, "CREATE SYNONYM"},
    {20, "DROP SYNONYM"},
    {21, "CREATE VIEW"},
    {22, "DROP VIEW"},
    {23, "---"},
    {24, "---"},
    {25, "---"},
    {26, "LOCK TABLE"},
    {27, "NO OPERATION"},
    {28, "RENAME"},
    {29, "COMMENT"},
    {30, "AUDIT"},
    {31, "NOAUDIT"},
    {32, "CREATE EXTERNAL DATABASE"},
    {33, "DROP EXTERNAL DATABASE"},
    {34, "CREATE DATABASE"},
    {35, "ALTER DATABASE"},
    {36, "CREATE ROLLBACK SEGMENT"},
    {37, "ALTER ROLLBACK SEGMENT"},
    {38, "DROP ROLLBACK SEGMENT"},
    {39, "CREATE TABLESPACE"},
    {40, "ALTER TABLESPACE"},
    {41, "DROP TABLESPACE"},
    {42, "ALTER SESSION"},
    {43, "ALTER USER"},
    {44, "COMMIT"},
    {45, "ROLLBACK"},
    {46, "SAVEPOINT"},
    {47, "PL/SQL EXECUTE"},
    {48, "SET TRANSACTION"},
    {49, "ALTER SYSTEM SWITCH LOG"},
    {50, "EXPLAIN"},
    {51, "CREATE USER"},
    {52, "CREATE ROLE"},
    {53, "DROP USER"},
    {54, "DROP ROLE"},
    {55, "SET ROLE"},
    {56, "CREATE SCHEMA"},
    {57, "CREATE CONTROL FILE"},
    {58, "ALTER TRACING"},
    {59, "CREATE TRIGGER"},
    {60, "ALTER TRIGGER"},
    {61, "DROP TRIGGER"},
    {62, "ANALYZE TABLE"},
    {63, "ANALYZE INDEX"},
    {64, "ANALYZE CLUSTER"},
    {65, "CREATE PROFILE"},
    {66, "DROP PROFILE"},
    {67, "ALTER PROFILE"},
    {68, "DROP PROCEDURE"},
    {70, "ALTER RESOURCE COST"},
    {71, "CREATE SNAPSHOT LOG"},
    {72, "ALTER SNAPSHOT LOG"},
    {73, "DROP SNAPSHOT LOG"},
    {74, "CREATE SNAPSHOT"},
    {75, "ALTER SNAPSHOT"},
    {76, "DROP SNAPSHOT"},
    {84, "-"},
    {85, "TRUNCATE TABLE"},
    {86, "TRUNCATE CLUSTER"},
    {87, "-"},
    {88, "ALTER VIEW"},
    {89, "-"},
    {90, "-"},
    {91, "CREATE FUNCTION"},
    {92, "ALTER FUNCTION"},
    {93, "DROP FUNCTION"},
    {94, "CREATE PACKAGE"},
    {95, "ALTER PACKAGE"},
    {96, "DROP PACKAGE"},
    {97, "CREATE PACKAGE BODY"},
    {98, "ALTER PACKAGE BODY"},
    {99, "DROP PACKAGE BODY"},
    {1000, "RPC CALL"}
};
// clang-format on

TEST(CodeNamesTest, EveryCommandTypeHasItsName) {
  for (const auto& [code, name] : kCommandTypes) EXPECT_EQ(ResProf::oct2str(code), name) << "code " << code;
}

TEST(CodeNamesTest, CommandTypesOutsideTheTableAreUnknown) {
  // Gaps inside the table, the edges just past it, and values a bad line could carry.
  for (int32_t code : {69, 77, 78, 79, 80, 81, 82, 83, 100, 101, 999, 1001, -1, INT_MIN, INT_MAX})
    EXPECT_EQ(ResProf::oct2str(code), "UNKNOWN") << "code " << code;
  int named = 0;
  for (int32_t code = -10; code <= 1100; ++code)
    if (ResProf::oct2str(code) != "UNKNOWN") ++named;
  EXPECT_EQ(named, static_cast<int>(kCommandTypes.size()));
}

TEST(CodeNamesTest, PlaceholderCommandTypesKeepTheirDashes) {
  EXPECT_EQ(ResProf::oct2str(13), "---");
  EXPECT_EQ(ResProf::oct2str(84), "-");
}

TEST(CodeNamesTest, OptimizerGoals) {
  // clang-format off
  const std::pair<int32_t, const char*> cases[] = {
      {-1, "n/a"}, {0, "UNKNOWN"}, {1, "ALL_ROWS"}, {2, "FIRST_ROWS"}, {3, "RULE"},
      {4, "CHOOSE"}, {5, "UNKNOWN"}, {-2, "UNKNOWN"}, {INT_MIN, "UNKNOWN"}};
  // clang-format on
  for (const auto& [code, name] : cases) EXPECT_EQ(ResProf::og2str(code), name) << "code " << code;
}

TEST(CodeNamesTest, DataTypesComeFromTheObjectsTable) {
  ResProf rp;
  EXPECT_EQ(rp.dty2str(1), "VARCHAR2");
  EXPECT_EQ(rp.dty2str(2), "NUMBER");
  EXPECT_EQ(rp.dty2str(6), "NUMBER");
  EXPECT_EQ(rp.dty2str(69), "ROWID");
  EXPECT_EQ(rp.dty2str(231), "TIMESTAMP WITH LOCAL TIME ZONE");
  // A bind whose type line was never seen keeps the code -1.
  EXPECT_EQ(rp.dty2str(-1), "UNKNOWN [-1]");
  EXPECT_EQ(rp.dty2str(5), "UNKNOWN [5]");
  EXPECT_EQ(rp.dty2str(INT_MIN), "UNKNOWN [-2147483648]");
  // The names are those of the object's table, dtyNames, and no second copy: the table
  // is constant (shared by every object), so the check reads it instead of changing it.
  for (const auto& [code, name] : rp.dtyNames) EXPECT_EQ(rp.dty2str(code), name) << "code " << code;
}

}  // namespace
}  // namespace quantrel
