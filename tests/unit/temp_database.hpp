#pragma once
// A database file with the schema, in a directory of its own named after the running test
// (and numbered, for a test with several); both removed again at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "database/database.hpp"
#include "schema_sql.hpp"

namespace kavaro::testing {

struct TempDatabase {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kavaro-db-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "-" + std::to_string(++made()));
    std::unique_ptr<database::Database> db;

    TempDatabase() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        db = std::move(*database::Database::Open((dir / "t.db").string(), 5000, 4));
        EXPECT_TRUE(
            db->exclusive([](database::Conn& c) { return c.execScript(database::kSchemaSQL); }));
    }
    ~TempDatabase() {
        db.reset();
        std::filesystem::remove_all(dir);
    }

  private:
    static int& made() {
        static int n = 0;
        return n;
    }
};

}  // namespace kavaro::testing
