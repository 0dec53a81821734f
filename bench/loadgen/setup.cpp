// Building the exam through the staff API: roster import, bank, questions, exam, proctors.
#include <fmt/core.h>

#include <array>
#include <cmath>

#include "loadgen/json_util.hpp"
#include "loadgen/scenario.hpp"

namespace kavaro::bench {

using asio::awaitable;
using http::verb;

// ---------------------------------------------------------------------------------------
// Setup through the staff API

bool expectCreated(const kb::Reply& r, std::string_view what, std::int64_t* id) {
    // The reason is printed here, so callers only have to stop. A null id means the status alone
    // decides; otherwise *id is written only once data.id has been parsed.
    if (!r.ok()) {
        fmt::print(stderr, "setup: {} failed: {}\n", what, describe(r));
        return false;
    }
    if (id != nullptr) {
        auto v = parseBody(r.body);
        auto got = asInt(member(member(&v, "data"), "id"));
        if (!got) {
            fmt::print(stderr, "setup: {}: no data.id in {}\n", what, clip(r.body));
            return false;
        }
        *id = *got;
    }
    return true;
}

std::string questionPayload(int i) {
    // A mix of the kinds the exam room shows: mostly single choice, some of each other.
    static constexpr const char* kKinds[] = {"PG",  "PG",  "PG", "PG",  "PG",
                                             "PGX", "BNR", "PG", "JDX", "ESY"};
    // The kind repeats every ten questions: 30 questions give 18 PG and three each of PGX, BNR,
    // JDX and ESY.
    std::string kind = kKinds[i % 10];
    json::array options;
    std::string correct;
    if (kind == "PG" || kind == "PGX") {
        for (char k = 'A'; k <= 'E'; ++k)
            options.push_back(
                json::object{{"key", std::string(1, k)},
                             {"text", fmt::format("Pilihan {} untuk soal nomor {}", k, i + 1)}});
        // The right PG option moves with the index: i = 7 gives 'A' + 2, so "C". PGX has two right
        // keys, joined by a comma.
        correct = kind == "PG" ? std::string(1, static_cast<char>('A' + i % 5)) : "A,C";
    } else if (kind == "BNR") {
        // Statements are keyed "0" to "2", and the answer lists one Y or N for each in that order.
        for (int k = 0; k < 3; ++k)
            options.push_back(json::object{{"key", std::to_string(k)},
                                           {"text", fmt::format("Pernyataan {}", k + 1)}});
        correct = "Y,N,Y";
    } else if (kind == "JDX") {
        // Both columns share one options array; the digit in the key tells left (1) from right
        // (2), and the answer pairs them as left-right.
        for (const char* k : {"A1", "B1", "C1"})
            options.push_back(json::object{{"key", k}, {"text", fmt::format("Kiri {}", k)}});
        for (const char* k : {"A2", "B2", "C2"})
            options.push_back(json::object{{"key", k}, {"text", fmt::format("Kanan {}", k)}});
        correct = "A1-A2,B1-B2,C1-C2";
    } else {
        correct = "Panduan penilaian uraian";
    }
    // The options travel as a string that itself holds serialized JSON, not as a nested array. ESY
    // has none and sends an empty string.
    json::object q{{"question_text", fmt::format("Soal beban nomor {}: bacalah teks berikut dengan "
                                                 "saksama lalu jawab pertanyaannya.",
                                                 i + 1)},
                   {"question_type", kind},
                   {"options", options.empty() ? std::string() : json::serialize(options)},
                   {"correct_answer", correct},
                   {"score_weight", 1.0}};
    return json::serialize(q);
}

// The students' districts, in turn: the proctors of one district see a tenth of them.
constexpr std::array<const char*, 10> kDistricts = {
    "Kota Semarang", "Kab. Semarang", "Kab. Banyumas", "Kota Surakarta", "Kab. Pati",
    "Kab. Magelang", "Kota Magelang", "Kab. Kudus",    "Kab. Tegal",     "Kota Tegal"};

// Sends the list as CSV slices, one request at a time, and stops at the first that fails. An empty
// list sends nothing and succeeds, which is the case for closed-loop clients by default.
awaitable<bool> importStudents(Context& ctx, kb::HttpClient& admin,
                               const std::vector<std::unique_ptr<Student>>& list) {
    // importChunk must be above zero, or the loop would not advance. With 1200 students and chunks
    // of 500 the slices are 0-500, 500-1000 and 1000-1200.
    for (std::size_t from = 0; from < list.size();
         from += static_cast<std::size_t>(ctx.opt.importChunk)) {
        std::size_t to =
            std::min(list.size(), from + static_cast<std::size_t>(ctx.opt.importChunk));
        std::string csv = "username,full_name,class_name,session_group,password,school,cabang\n";
        // The index runs over the whole list, not the slice, so numbering, schools and districts
        // carry on across chunks. As 40 is a multiple of 10, each school falls in a single
        // district. Values are written unquoted, so none may contain a comma or a line break.
        for (std::size_t i = from; i < to; ++i)
            csv += fmt::format("{},Siswa Beban {},{},Sesi 1,{},SMA Beban {},{}\n",
                               list[i]->username, i + 1, ctx.className, ctx.studentPassword,
                               i % 40 + 1, kDistricts[i % kDistricts.size()]);
        auto r = co_await admin.request(verb::post, "/api/admin/students/import", std::move(csv),
                                        "text/csv", Route::ImportStudents);
        if (!r.ok()) {
            fmt::print(stderr, "setup: student import failed: {}\n", describe(r));
            co_return false;
        }
        auto v = parseBody(r.body);
        auto n = asInt(member(&v, "imported_count"));
        // A successful status is not enough: the server must report exactly as many imported rows
        // as were sent, or the run would go on with accounts missing.
        if (!n || static_cast<std::size_t>(*n) != to - from) {
            fmt::print(stderr, "setup: import answered {} for {} students\n", clip(r.body),
                       to - from);
            co_return false;
        }
    }
    co_return true;
}

// The alphabet must not be empty, since its size is the divisor. The same generator state gives
// the same text.
std::string randomText(std::mt19937_64& rng, std::string_view alphabet, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
}

void makeStudents(Context& ctx, std::vector<std::unique_ptr<Student>>& list, int n, char tag,
                  std::mt19937_64& rng) {
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<Student>();
        // The tag keeps the two lists' usernames apart within a run: run id "ab", tag 's' and i =
        // 0 give "abs00001".
        s->username = fmt::format("{}{}{:05d}", ctx.runId, tag, i + 1);
        s->http =
            std::make_unique<kb::HttpClient>(ctx.io.get_executor(), ctx.endpoint, ctx.recorder);
        // Each student gets a private generator seeded from the shared one, so its draws do not
        // depend on how the coroutines interleave.
        s->rng.seed(rng());
        list.push_back(std::move(s));
    }
}

// The order follows the data: accounts first, then the bank whose id the questions and the exam
// need, then the exam whose id the monitoring probe needs. The first failure ends the setup with
// false, and whatever was already created stays on the server.
awaitable<bool> setup(Context& ctx) {
    auto& o = ctx.opt;
    std::mt19937_64 rng(o.seed);
    kb::HttpClient admin(ctx.io.get_executor(), ctx.endpoint, ctx.recorder);
    bool healthy = co_await waitHealthy(ctx, Seconds(60));
    if (!healthy) {
        fmt::print(stderr, "setup: the server does not answer GET /api/health\n");
        co_return false;
    }
    bool in = co_await login(ctx, admin, o.adminUser, ctx.adminPassword);
    if (!in) {
        fmt::print(stderr, "setup: staff login as {} failed\n", o.adminUser);
        co_return false;
    }
    // Exam-day students draw their seeds first, so changing the number of closed-loop clients
    // leaves those seeds as they were.
    makeStudents(ctx, ctx.students, o.students, 's', rng);
    makeStudents(ctx, ctx.closed, o.closedClients, 'c', rng);
    bool imported = co_await importStudents(ctx, admin, ctx.students);
    if (!imported) co_return false;
    imported = co_await importStudents(ctx, admin, ctx.closed);
    if (!imported) co_return false;

    std::int64_t bankId = 0;
    json::object bank{{"code", "LG-" + ctx.runId},
                      {"title", "Bank Soal Uji Beban " + ctx.runId},
                      {"description", "Dibuat oleh kavaro-loadgen"}};
    auto r = co_await admin.request(verb::post, "/api/admin/banks", json::serialize(bank),
                                    "application/json", Route::CreateBank);
    if (!expectCreated(r, "create bank", &bankId)) co_return false;
    for (int i = 0; i < o.questions; ++i) {
        auto q =
            co_await admin.request(verb::post, fmt::format("/api/admin/banks/{}/questions", bankId),
                                   questionPayload(i), "application/json", Route::CreateQuestion);
        if (!expectCreated(q, "create question", nullptr)) co_return false;
    }

    // The exam must outlast every phase, so ten minutes are added. The defaults give 60 + 300 + 30
    // + 600 = 990 seconds, or 16.5 minutes, rounded up to 17.
    double planned = o.window + o.duration + o.closedSeconds + 600;
    // target_classes must name the same class the import wrote into each student's row.
    json::object exam{{"bank_id", bankId},
                      {"title", "Ujian Beban " + ctx.runId},
                      {"description", "Dibuat oleh kavaro-loadgen"},
                      {"token", ctx.token},
                      {"duration_minutes", static_cast<std::int64_t>(std::ceil(planned / 60.0))},
                      {"min_duration_minutes", 0},
                      {"is_multistage", 0},
                      {"randomize_questions", 1},
                      {"randomize_options", 1},
                      {"target_classes", json::array{json::value(ctx.className)}}};
    r = co_await admin.request(verb::post, "/api/admin/exams", json::serialize(exam),
                               "application/json", Route::CreateExam);
    if (!expectCreated(r, "create exam", &ctx.examId)) co_return false;
    {
        // The token in the answer, if there is one, replaces the one asked for, so ctx.token
        // matches what the server reports.
        auto v = parseBody(r.body);
        auto tok = asString(member(member(&v, "data"), "token"));
        if (!tok.empty()) ctx.token = tok;
    }

    // The proctors' monitoring list may not exist on this server yet: ask once, unrecorded,
    // and leave the proctors out (said in the report) rather than count 404s as load.
    if (o.proctors > 0 && o.students > 0) {
        // A separate recorder keeps the probe out of the run's figures, while the copied timeout
        // holds it to the same limit.
        Recorder quiet;
        quiet.timeout = ctx.recorder.timeout;
        kb::HttpClient probe(ctx.io.get_executor(), ctx.endpoint, quiet);
        // Borrowing the staff session's cookie spares the probe a login of its own.
        probe.cookie = admin.cookie;
        auto m = co_await probe.request(
            verb::get, fmt::format("/api/admin/monitoring?exam_id={}", ctx.examId), "", "",
            Route::Monitoring);
        probe.close();
        // Only a real 404 leaves the proctors out. After a transport error or another status they
        // still run.
        if (!m.transportError && m.status == 404) {
            ctx.monitoringMissing = true;
            fmt::print(stderr,
                       "setup: GET /api/admin/monitoring answers 404: running without "
                       "proctors\n");
        }
    }
    const bool withProctors = o.students > 0 && !ctx.monitoringMissing;
    const std::string encoding = o.proctorGzip ? "gzip, deflate" : "";
    for (int i = 0; i < o.proctors && withProctors; ++i) {
        auto p =
            std::make_unique<kb::HttpClient>(ctx.io.get_executor(), ctx.endpoint, ctx.recorder);
        bool proctorIn = co_await login(ctx, *p, o.adminUser, ctx.adminPassword);
        if (!proctorIn) co_return false;
        // Set after the login, so it applies to the requests that follow.
        p->acceptEncoding = encoding;
        ctx.proctors.push_back(std::move(p));
    }
    // The district's proctors are regional officers held to it (the guard applies it).
    if (o.districtProctors > 0 && withProctors) {
        // All district proctors share this one account, each logging in through its own client.
        // The run id in the name keeps it distinct from the officers of other runs.
        const std::string officer = "pengawas-" + ctx.runId;
        const std::string password = ctx.studentPassword + "-pengawas";
        // The password_hash field carries the password as plain text, the same text the logins
        // below send.
        json::object account{{"username", officer},
                             {"full_name", "Pengawas Uji Beban"},
                             {"cabang", o.proctorDistrict},
                             {"password_hash", password}};
        auto created = co_await admin.request(verb::post, "/api/admin/regional-officers",
                                              json::serialize(account), "application/json",
                                              Route::CreateOfficer);
        if (!expectCreated(created, "create regional officer", nullptr)) co_return false;
        for (int i = 0; i < o.districtProctors; ++i) {
            auto p =
                std::make_unique<kb::HttpClient>(ctx.io.get_executor(), ctx.endpoint, ctx.recorder);
            bool in = co_await login(ctx, *p, officer, password);
            if (!in) co_return false;
            p->acceptEncoding = encoding;
            ctx.districtProctors.push_back(std::move(p));
        }
    }
    // The staff client is closed last because creating the officer account still needs its
    // session.
    admin.close();
    co_return true;
}

}  // namespace kavaro::bench
