// Errors with a kind: how the database's errors are classed, and how a route answers each
// kind (a fault is a 500 with one log line and a plain message; the others show theirs).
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

TEST(ErrorKinds, TheKindPicksTheStatus) {
    using http::ErrorStatuses;
    struct Case {
        ErrorKind kind;
        ErrorStatuses route;
        unsigned status;
    } cases[] = {
        {ErrorKind::Refused, {}, 400},
        {ErrorKind::NotFound, {}, 404},
        {ErrorKind::Forbidden, {}, 403},
        {ErrorKind::Conflict, {}, 409},
        {ErrorKind::Fault, {}, 500},
        // A route whose contract names other statuses changes refusals and "not found" only.
        {ErrorKind::Refused, http::kAll400, 400},
        {ErrorKind::NotFound, http::kAll400, 400},
        {ErrorKind::Refused, ErrorStatuses{422, 422}, 422},
        {ErrorKind::NotFound, ErrorStatuses{401, 401}, 401},
        {ErrorKind::Forbidden, http::kAll400, 403},
        {ErrorKind::Fault, ErrorStatuses{422, 422}, 500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::statusFor(c.kind, c.route), c.status) << static_cast<int>(c.kind);
}

// A refusal shows its message; a fault shows a plain message and only the log has its cause.
TEST(ErrorKinds, AFaultsCauseStaysInTheLog) {
    struct Case {
        ErrorKind kind;
        const char* shown;
        bool logged;
    } cases[] = {
        {ErrorKind::Refused, "Gagal: no such table: users", false},
        {ErrorKind::NotFound, "Gagal: no such table: users", false},
        {ErrorKind::Fault,
         "Gagal: Terjadi gangguan pada server. Silakan coba lagi beberapa saat lagi.", true},
    };
    for (const auto& c : cases) {
        http::Request req{http::bhttp::verb::post, "/api/student/answers/save", 11};
        req.body() = R"({"password":"rahasia"})";
        http::Context ctx(req, "/api/student/answers/save", {}, "127.0.0.1");
        ::testing::internal::CaptureStderr();
        http::replyError(ctx, Error{"no such table: users", 0, c.kind}, "Gagal: ");
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ctx.reply.body,
                  std::string(R"({"status":"error","message":")") + c.shown + "\"}\n");
        if (c.logged) {
            EXPECT_NE(log.find("[ERROR] POST /api/student/answers/save: Gagal: no such table: "
                               "users\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("rahasia"), std::string::npos);
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

}  // namespace
