// Errors with a kind: how the database's errors are classed, and how a route answers each
// kind (a fault is a 500 with one log line; the others keep the route's status).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/database.hpp"
#include "http/envelope.hpp"

using namespace kavaro;

namespace {

TEST(ErrorKinds, ConstraintsRefuseOtherDatabaseErrorsAreFaults) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (name TEXT UNIQUE); INSERT INTO t VALUES ('a');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    int rc = sqlite3_exec(db, "INSERT INTO t VALUES ('a')", nullptr, nullptr, nullptr);
    Error taken = database::sqliteError(db, rc);
    EXPECT_EQ(taken.kind, ErrorKind::Refused) << taken.message;
    rc = sqlite3_exec(db, "SELECT * FROM missing", nullptr, nullptr, nullptr);
    Error broken = database::sqliteError(db, rc);
    EXPECT_EQ(broken.kind, ErrorKind::Fault) << broken.message;
    sqlite3_close(db);

    // Wrapping keeps the cause's kind.
    EXPECT_EQ(wrap("failed to x: ", taken).error().kind, ErrorKind::Refused);
    EXPECT_EQ(wrap("failed to x: ", broken).error().kind, ErrorKind::Fault);
    EXPECT_EQ(fail("aturan").error().kind, ErrorKind::Refused);
}

TEST(ErrorKinds, ReplyByKind) {
    struct Case {
        ErrorKind kind;
        unsigned status;
        bool logged;
    } cases[] = {
        {ErrorKind::Refused, 400, false},
        {ErrorKind::NotFound, 400, false},
        {ErrorKind::Fault, 500, true},
    };
    for (const auto& c : cases) {
        http::Request req{http::bhttp::verb::post, "/api/student/answers/save", 11};
        req.body() = R"({"password":"rahasia"})";
        http::Context ctx(req, "/api/student/answers/save", {}, "127.0.0.1");
        ::testing::internal::CaptureStderr();
        http::replyError(ctx, Error{"sesi tidak valid", 0, c.kind}, 400, "Gagal: ");
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ctx.reply.status, c.status);
        EXPECT_EQ(ctx.reply.body, R"({"status":"error","message":"Gagal: sesi tidak valid"})"
                                  "\n");
        if (c.logged) {
            EXPECT_NE(log.find("[ERROR] POST /api/student/answers/save: Gagal: sesi tidak valid\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("rahasia"), std::string::npos);
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

}  // namespace
