// What the server refuses to hold or to try for anyone: bodies over their route's limit,
// oversized student input, password guessing, logins that should have ended, and
// state-changing requests from another site's pages.
#include <gtest/gtest.h>

#include <string>

#include "api_support.hpp"
#include "exam_fixtures.hpp"

using namespace kavaro::testing;
namespace json = boost::json;

namespace {

// The refusal for routes on the default limit. The file route names its own limit, so its text for
// staff is written out separately below.
const std::string kTooLarge = "Ukuran data yang dikirim melebihi batas 1 MiB";

// Everything before the first line break. If there is none, find returns npos and the whole answer
// comes back, so a failed check shows what was received.
std::string statusLine(const std::string& raw) {
    return raw.substr(0, raw.find("\r\n"));
}

// Each call uses a new client, so no cookie from an earlier login goes along and every attempt
// counts as a fresh one from the given address.
HttpResponse loginFrom(const ServerProcess& s, const std::string& address, const std::string& user,
                       const std::string& pw) {
    HttpClient c(s.port());
    // The test client's peer (127.0.0.1) is a trusted proxy: the header names the client.
    return c.Request("POST", "/api/auth/login",
                     json::serialize(json::object{{"username", user}, {"password", pw}}),
                     {{"Content-Type", "application/json"}, {"X-Forwarded-For", address}});
}

}  // namespace

TEST(BodyLimits, OverTheLimitIsRefusedBeforeOrWhileReading) {
    auto& s = SharedServer();
    Staff staff(s);
    struct Case {
        const char* name;
        // Raw request text, so that the declared length can differ from what is really sent. The
        // 5242880 bytes of the file route cases are 5 MiB: above the default 1 MiB but below the
        // 20 MiB for staff, so a 413 shows that the larger budget is not given without a staff
        // login.
        std::string request;
    } cases[] = {
        // Only the header is sent: the answer comes without waiting for 60 MiB.
        {"declared length, anonymous login",
         "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Content-Length: 62914560\r\n\r\n"},
        {"declared length, file route without a login",
         "POST /api/admin/uploads HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
         "boundary=b\r\nContent-Length: 5242880\r\n\r\n"},
        {"declared length, file route with a student's cookie",
         "POST /api/admin/uploads HTTP/1.1\r\nHost: x\r\nCookie: cbt_session=bukan-token\r\n"
         "Content-Length: 5242880\r\n\r\n"},
        {"chunked past the limit",
         "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             [] {
                 // Chunk sizes are hexadecimal: 10000 is 65536 bytes. Sixteen chunks make exactly
                 // 1 MiB, the seventeenth goes over, and all twenty come to 1310720 bytes. No
                 // total is declared, so the server can notice this only by counting as it reads.
                 std::string chunks;
                 for (int i = 0; i < 20; ++i)
                     chunks += "10000\r\n" + std::string(65536, ' ') + "\r\n";
                 return chunks + "0\r\n\r\n";
             }()},
    };
    for (const auto& tc : cases) {
        std::string raw = RawExchange(s.port(), tc.request);
        // Even a refusal made before the body is read must be a complete answer, with the JSON
        // type and message that other errors have.
        EXPECT_EQ(statusLine(raw), "HTTP/1.1 413 Payload Too Large") << tc.name;
        EXPECT_NE(raw.find("application/json"), std::string::npos) << tc.name;
        EXPECT_NE(raw.find("\"message\":\"" + kTooLarge + "\""), std::string::npos) << tc.name;
    }

    // Staff get the file route's budget: a 5 MiB form reaches the handler.
    HttpClient& admin = staff.c;
    std::string big =
        "--b\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" +
        std::string(5u << 20, 'x') + "\r\n--b--\r\n";
    auto up = admin.Request("POST", "/api/admin/uploads", big,
                            {{"Content-Type", "multipart/form-data; boundary=b"}});
    EXPECT_EQ(up.status, 200) << up.body;
    // Beyond it staff are refused too, and JSON routes keep the default limit whoever calls.
    struct Staffed {
        const char* target;
        // Declared length only; no body follows. For uploads it is 20971520 + 65536 + 1 = 21037057
        // bytes, one past 20 MiB plus 64 KiB, though the message speaks of 20 MiB. For settings it
        // is 1048577, one past 1 MiB.
        std::size_t length;
        std::string message;
    } staffed[] = {
        {"/api/admin/uploads", (20u << 20) + (64u << 10) + 1,
         "Ukuran data yang dikirim melebihi batas 20 MiB"},
        {"/api/admin/settings", (1u << 20) + 1, kTooLarge},
    };
    for (const auto& tc : staffed) {
        // The raw exchange bypasses the client, so the administrator's cookie has to be added by
        // hand; without it the uploads case would meet the smaller limit and the other message.
        std::string raw = RawExchange(
            s.port(), std::string("POST ") + tc.target +
                          " HTTP/1.1\r\nHost: x\r\nCookie: " + admin.cookie +
                          "\r\nContent-Length: " + std::to_string(tc.length) + "\r\n\r\n");
        EXPECT_EQ(statusLine(raw), "HTTP/1.1 413 Payload Too Large") << tc.target;
        EXPECT_NE(raw.find("\"message\":\"" + tc.message + "\""), std::string::npos) << tc.target;
    }
    // Just under the default limit is read and handled.
    auto bank =
        admin.PostJson("/api/admin/banks", {{"code", Unique("BESAR")},
                                            {"title", "Bank besar"},
                                            {"description", std::string((1u << 20) - 100, 'a')}});
    // The description alone is 1048576 - 100 = 1048476 bytes; the code, the title and the JSON
    // around them must fit into the remaining 100.
    EXPECT_EQ(bank.status, 201) << message(bank);
}

TEST(StudentInput, OversizedAnswersAndViolationsAreRefusedAndNotStored) {
    Staff staff;
    std::vector<std::int64_t> ids;
    // Creating the bank also fills ids, whose first entry is the question answered below.
    const auto exam = staff.exam(staff.bank({{"ESY", "", ""}}, &ids));
    Student st(staff.server, staff.student());
    // The session must be started first: saving answers and reporting violations both need its id.
    auto r = st.start(tokenOf(exam));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::int64_t session = r.json().at("data").at("session_id").as_int64();
    // Starts with a space because it is appended directly to the queries below. It limits them to
    // this session, as the database holds those of other tests too.
    const std::string where = " WHERE session_id = " + std::to_string(session);

    // 20,000 characters (two bytes each here) are kept; one more is refused.
    std::string longest;
    for (int i = 0; i < 20000; ++i) longest += "\xC3\xA9";
    r = st.save(session, {{{"question_id", ids[0]}, {"selected_answer", longest}}});
    EXPECT_EQ(r.status, 200) << message(r);
    // One more character, and a single byte at that. The accepted answer already had 40000 bytes,
    // so the limit counts characters, not bytes.
    r = st.save(session, {{{"question_id", ids[0]}, {"selected_answer", longest + "x"}}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "jawaban terlalu panjang (maksimal 20000 karakter per soal)");
    // Still the 20000 characters of the first save: the refused one did not replace it. The length
    // is in characters here too, since the stored text has twice as many bytes.
    EXPECT_EQ(staff.one("SELECT length(selected_answer) FROM student_answers" + where), "20000");

    // Each case makes one field too long and keeps the other short, so both checks have to work on
    // their own.
    struct Case {
        const char* name;
        std::string type, details;
    } refused[] = {
        {"long type", std::string(65, 't'), "x"},
        {"long details", "tab_switch", std::string(1001, 'd')},
    };
    for (const auto& tc : refused) {
        r = st.c.PostJson(
            "/api/student/sessions/violation",
            {{"session_id", session}, {"violation_type", tc.type}, {"details", tc.details}});
        EXPECT_EQ(r.status, 400) << tc.name;
        EXPECT_EQ(message(r), "data pelanggaran terlalu panjang") << tc.name;
    }
    // Besides showing that nothing was stored, this gives the zero from which the count to 1000
    // below starts.
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM session_violations" + where), "0");

    // A session holds at most 1,000 violations.
    staff.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
        "INSERT INTO session_violations (session_id, violation_type, details) SELECT " +
        std::to_string(session) + ", 'tab_switch', 'x' FROM n");
    // The insert above wrote 999 rows straight into the table, as the recursion runs from 1 and
    // adds its last row when i is 998. This report is therefore number 1000 and the last one
    // accepted; the next is refused.
    EXPECT_EQ(st.violation(session).status, 200);
    r = st.violation(session);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(message(r), "batas pencatatan pelanggaran untuk sesi ini telah tercapai");
    EXPECT_EQ(staff.one("SELECT COUNT(*) FROM session_violations" + where), "1000");
}

TEST(LoginThrottle, GuessingIsSlowedPerUsernameAndPerAddress) {
    auto& s = SharedServer();
    Staff staff(s);
    // A new account, so no failed logins from other tests count against it.
    const std::string victim = staff.student();
    // Failures are remembered by the shared server, so each scenario uses its own address range:
    // 10.20 here, 10.30 for the spraying and 10.40 for the computer lab.
    const std::string address = "10.20." + std::to_string(std::rand() % 250) + ".1";

    // Five wrong passwords, then even the right one waits.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(loginFrom(s, address, victim, "salah").status, 401) << i;
    // These attempts come from an address without failures, so the wait must belong to the
    // username. The right password gets the same answer as the wrong one, so a guesser learns
    // nothing from it.
    for (const char* pw : {"salah", kStudentPassword}) {
        auto r = loginFrom(s, "10.99.0.1", victim, pw);
        EXPECT_EQ(r.status, 429) << pw;
        EXPECT_EQ(message(r), "Terlalu banyak percobaan masuk. Coba lagi dalam 1 menit.");
        // In seconds, matching the one minute named in the message.
        EXPECT_EQ(r.header("retry-after"), "60");
    }
    // Other accounts from the same address are not held up by it.
    EXPECT_EQ(loginFrom(s, address, staff.student(), kStudentPassword).status, 200);

    // Spraying one password over many usernames from one address: 60 failures, then the
    // address waits, for real accounts too; another address is unaffected.
    const std::string sprayer = "10.30." + std::to_string(std::rand() % 250) + ".2";
    // Every attempt uses a new username, so none comes near the five failures that hold up a
    // single account. The attempts numbered 0 to 59 must all still get 401; only the next login
    // from this address is held up.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(loginFrom(s, sprayer, Unique("nis_tebak"), "123456").status, 401) << i;
    // A fresh account with its right password, so only the address can be the reason for the 429.
    auto r = loginFrom(s, sprayer, staff.student(), kStudentPassword);
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(message(r), "Terlalu banyak percobaan masuk. Coba lagi dalam 1 menit.");
    EXPECT_EQ(loginFrom(s, "10.31.0.3", staff.student(), kStudentPassword).status, 200);
}

TEST(LoginThrottle, AComputerLabBehindOneAddressLogsIn) {
    auto& s = SharedServer();
    Staff staff(s);
    const std::string lab = "10.40." + std::to_string(std::rand() % 250) + ".1";
    // Forty students, each mistyping once before getting in.
    for (int i = 0; i < 40; ++i) {
        // One failure per student stays below the five for a username, and forty in all stay below
        // the sixty for the address. Lowering either limit too far would lock out a class like
        // this one.
        const std::string name = staff.student();
        EXPECT_EQ(loginFrom(s, lab, name, "keliru").status, 401) << i;
        EXPECT_EQ(loginFrom(s, lab, name, kStudentPassword).status, 200) << i;
    }
}

TEST(LoginSessions, LogoutAndPasswordChangesEndThem) {
    auto& s = SharedServer();
    Staff staff(s);

    // Logout ends the session the cookie names, and only that one.
    const std::string name = staff.student();
    // Two logins of the same account with separate cookies, so ending one can be told apart from
    // ending all.
    Student here(s, name), there(s, name);
    const std::string old = here.c.cookie;
    auto out = here.c.Request("POST", "/api/auth/logout");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(message(out), "Logout berhasil");
    // An empty value makes the browser's copy of the cookie useless, in addition to the session
    // ending on the server.
    EXPECT_NE(out.header("set-cookie").find("cbt_session=;"), std::string::npos);
    EXPECT_EQ(here.c.Get("/api/student/exams").status, 401);
    EXPECT_EQ(there.c.Get("/api/student/exams").status, 200);
    EXPECT_EQ(here.c.Request("POST", "/api/auth/logout").status, 200);  // again: no error
    HttpClient anonymous(s.port());
    // Logging out without ever having logged in is no error either.
    EXPECT_EQ(anonymous.Request("POST", "/api/auth/logout").status, 200);

    // A reset ends every session of the account.
    const std::string id =
        QueryDb(dbOf(s), "SELECT id FROM users WHERE username = '" + name + "'")[0][0];
    ASSERT_EQ(
        staff.c.PostJson("/api/admin/students/" + id + "/reset-password", json::object{}).status,
        200);
    // This session was still answered with 200 after the logout above, so it is the reset that
    // ended it.
    EXPECT_EQ(there.c.Get("/api/student/exams").status, 401);

    HttpClient officer = staff.officer("Kota Semarang");
    // Takes the newest monitoring account to be the one just created. Creating another officer
    // between these two statements would aim the reset at the wrong account.
    const std::string officerId =
        QueryDb(dbOf(s), "SELECT MAX(id) FROM users WHERE role = 'monitoring'")[0][0];
    ASSERT_EQ(staff.c
                  .PostJson("/api/admin/regional-officers/" + officerId + "/reset-password",
                            json::object{{"password", "baru-123"}})
                  .status,
              200);
    // The officer was logged in before the reset, which must end that session although the client
    // still holds its cookie.
    EXPECT_EQ(officer.Get("/api/admin/monitoring/regional").status, 401);
    // A student's reset aimed at the officer changes nothing and ends nothing.
    HttpClient again(s.port());
    // Logging in with the new password proves that the reset took effect, and gives a live session
    // for the next check.
    ASSERT_EQ(
        again
            .Login(QueryDb(dbOf(s), "SELECT username FROM users WHERE id = " + officerId)[0][0],
                   "baru-123")
            .status,
        200);
    // The answer is 200 although nothing is reset, so the status alone proves nothing; the
    // officer's session still working afterwards does.
    ASSERT_EQ(
        staff.c.PostJson("/api/admin/students/" + officerId + "/reset-password", json::object{})
            .status,
        200);
    EXPECT_EQ(again.Get("/api/admin/monitoring/regional").status, 200);
}

// Its own server: the administrator's password changes.
TEST(LoginSessions, AdministratorPasswordChangeKeepsOnlyTheCallersSession) {
    auto s = ServerProcess::Start();
    // Two separate sessions of one account: the one that changes the password and one that must be
    // ended by it.
    HttpClient caller(s->port()), elsewhere(s->port());
    // Both logins are asserted, because a client that never got in would also receive 401 at the
    // end and make the test pass for the wrong reason.
    ASSERT_EQ(caller.Login("admin", kAdminPassword).status, 200);
    ASSERT_EQ(elsewhere.Login("admin", kAdminPassword).status, 200);
    auto r = caller.PostJson("/api/admin/users/change-password",
                             {{"old_password", kAdminPassword}, {"new_password", "sandi-baru-1"}});
    ASSERT_EQ(r.status, 200) << r.body;
    // The caller goes on with the cookie it had before the change and need not log in again.
    EXPECT_EQ(caller.Get("/api/admin/users").status, 200);
    EXPECT_EQ(elsewhere.Get("/api/admin/users").status, 401);
}

TEST(Origin, StateChangesFromAnotherOriginAreRefused) {
    auto& s = SharedServer();
    Staff staff(s);
    // The test client sends "Host: 127.0.0.1".
    const std::string self = "http://127.0.0.1";
    // An origin is scheme, host and port together. self has no port because the Host header has
    // none, so the same address with a port counts as foreign. Browsers send the text null for
    // pages without an origin of their own, such as sandboxed ones, and that is refused as well.
    // The GET passes from a foreign origin because it changes nothing.
    struct Case {
        const char* method;
        std::string origin;
        int status;
    } cases[] = {
        {"POST", self, 201},
        {"POST", "", 201},  // no Origin: not a browser page
        {"POST", "http://127.0.0.1:" + std::to_string(s.port() + 1), 403},  // same site, other port
        {"POST", "http://evil.example", 403},
        {"POST", "null", 403},
        {"GET", "http://evil.example", 200},
    };
    for (const auto& tc : cases) {
        std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
        // An empty origin in the table means that the header is left out, not that it is sent
        // empty.
        if (!tc.origin.empty()) headers["Origin"] = tc.origin;
        // Built anew for each case, because the accepted POSTs really create banks and their codes
        // must differ.
        const std::string body =
            json::serialize(json::object{{"code", Unique("OR")}, {"title", "Asal"}});
        auto r = staff.c.Request(tc.method, "/api/admin/banks",
                                 std::string(tc.method) == "GET" ? "" : body, headers);
        EXPECT_EQ(r.status, tc.status) << tc.method << " " << tc.origin;
        // The message confirms that the 403 comes from the origin check and not from missing
        // rights.
        if (tc.status == 403) EXPECT_EQ(message(r), "Permintaan dari halaman lain ditolak");
    }
}
