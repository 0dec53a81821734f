// Exam schedules, stages and tokens: the staff-side rules of the exam use case, and the
// small pure rules (tokens, target classes, stage defaults) they are built from.
#include "usecase/exam_schedule.hpp"

#include <sodium.h>

#include <cstdio>
#include <ctime>

#include "common/text.hpp"
#include "domain/timeutil.hpp"

namespace kavaro::usecase {
namespace {

using repository::Exam;
using repository::ExamStage;

// Both the length of generated tokens and the length the checks demand. The refusal messages spell
// out 6 by hand and the CBT fallback is six characters by construction, so a new value here means
// changing those too.
constexpr std::size_t kTokenLength = 6;

// White space as Unicode defines it, as everywhere a typed text is trimmed.
std::string trimmed(std::string_view s) {
    return std::string(trimSpace(s));
}

// Characters, not bytes: a token typed with a non-ASCII letter still counts as one each.
std::size_t utf8Length(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the top bits 10, so only the first byte of each character is
    // counted: "É" is the bytes C3 89 and adds one.
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// The position only matters for a type outside the three known ones: type "extra" in fourth place
// becomes "Tahap 4".
std::string defaultStageName(std::string_view type, std::size_t position) {
    if (type == "practice") return "Tahap 1: Latihan / Simulasi";
    if (type == "main") return "Tahap 2: Soal Pokok Ujian";
    if (type == "survey") return "Tahap 3: Survei Karakter";
    return "Tahap " + std::to_string(position);
}

}  // namespace

// ---- pure rules ----

std::string generateRandomToken(std::size_t n) {
    // sodium_init returns 1 when the library is already set up, so calling it for each token is
    // fine; only a negative value means failure.
    if (sodium_init() < 0) {
        // No secure random source: fall back to a recognisable, time-based token.
        char buf[8];
        // Zero padding keeps the fallback at six characters whatever n is: a remainder of 7 gives
        // "CBT007".
        std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(std::time(nullptr) % 1000));
        return std::string("CBT") + buf;
    }
    std::string out;
    out.reserve(n);
    // The upper bound is exclusive, so with 32 letters the index stays within 0 to 31.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(
            kTokenAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kTokenAlphabet.size()))]);
    return out;
}

bool isValidExamToken(std::string_view token) {
    // Counts bytes, which equals characters here because the loop below admits only ASCII. I, O, 0
    // and 1 pass as well, so staff may type tokens the generator would never produce.
    if (token.size() != kTokenLength) return false;
    for (char ch : token)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
    return true;
}

// An exact, case-sensitive match; an empty or unknown role is refused.
bool tokenVisibleTo(std::string_view role) {
    return role == "admin" || role == "teacher";
}

// StartExam puts the student's input through this same function before the lookup, so " ab12cd "
// finds the stored "AB12CD". Storing and looking up must keep sharing it.
std::string normalizeToken(std::string_view token) {
    return trimmed(toUpperText(token));
}

std::string normalizeTargetClasses(const std::vector<std::string>& classes) {
    std::string out;
    for (const auto& c : classes) {
        std::string t = trimmed(c);
        if (t.empty()) continue;
        // Tests the output rather than the index, so skipped entries leave no stray comma: {"", "
        // 7A ", "7B"} gives "7A,7B".
        if (!out.empty()) out += ',';
        out += t;
    }
    return out;
}

std::vector<ExamStage> buildExamStages(const std::vector<ExamStageInput>& stages) {
    std::vector<ExamStage> out;
    out.reserve(stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const ExamStageInput& in = stages[i];
        const std::size_t position = i + 1;
        ExamStage s;
        s.StageType = in.StageType;
        // Settled before the name, because the default name depends on the type. Blank types in
        // four stages become practice, main, survey, main.
        if (s.StageType.empty())
            s.StageType = position == 1 ? "practice" : position == 3 ? "survey" : "main";
        s.StageName = in.StageName.empty() ? defaultStageName(s.StageType, position) : in.StageName;
        // Orders run 1, 2, 3 without gaps; StartExam relies on this when it advances a session to
        // the current order plus one.
        s.StageOrder = static_cast<std::int64_t>(position);
        s.BankID = in.BankID;
        s.DurationMinutes = in.DurationMinutes <= 0 ? 30 : in.DurationMinutes;
        s.MinDurationMinutes = in.MinDurationMinutes;
        s.BreakDurationMinutes = in.BreakDurationMinutes;
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<timeutil::Timestamp> parseExamBound(std::string_view text) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    return timeutil::ParseFlexibleTime(t);
}

// ---- use case ----

Result<void> scheduleUsecase::applyCommonRules(const CreateExamInput& in, Exam& exam) {
    exam.Title = trimmed(in.Title);
    if (exam.Title.empty()) return fail("judul ujian tidak boleh kosong");
    exam.BankID = in.BankID;
    // A bank chosen for the exam itself wins. With BankID 0 and stages on banks 12 and 15, the
    // exam takes 12.
    if (in.IsMultistage == 1 && !in.Stages.empty() && exam.BankID <= 0)
        exam.BankID = in.Stages.front().BankID;
    if (exam.BankID <= 0) return fail("bank soal ID wajib dipilih");
    exam.DurationMinutes = in.DurationMinutes <= 0 ? 60 : in.DurationMinutes;
    // Two levels of failure: an error means the lookup itself failed, an empty value means there
    // is no such bank.
    auto bank = banks_.GetBankByID(exam.BankID);
    if (!bank) return std::unexpected(bank.error());
    if (!*bank)
        return fail(ErrorKind::NotFound,
                    "bank soal dengan ID " + std::to_string(exam.BankID) + " tidak ditemukan");
    return {};
}

namespace {

// Target classes, the time window, stages and the fields copied as given.
void applyRest(const CreateExamInput& in, Exam& exam) {
    exam.Description = in.Description;
    exam.MinDurationMinutes = in.MinDurationMinutes;
    exam.IsMultistage = in.IsMultistage;
    exam.TargetClasses = normalizeTargetClasses(in.TargetClasses);
    exam.StartTime = parseExamBound(in.StartTime);
    exam.EndTime = parseExamBound(in.EndTime);
    // Assigned in both cases, so an edit that turns multi-stage off also drops the stages loaded
    // with the exam. In the same way a blank time clears a stored bound.
    exam.Stages = in.IsMultistage == 1 ? buildExamStages(in.Stages) : std::vector<ExamStage>{};
    exam.RandomizeQuestions = in.RandomizeQuestions;
    exam.RandomizeOptions = in.RandomizeOptions;
}

constexpr std::string_view kBadToken = "token ujian harus persis 6 karakter alfanumerik";

}  // namespace

// Every check comes before the store call, so a refused input leaves nothing behind.
Result<Exam> scheduleUsecase::CreateExam(const CreateExamInput& in) {
    Exam exam;
    if (auto r = applyCommonRules(in, exam); !r) return std::unexpected(r.error());
    exam.Token = normalizeToken(in.Token);
    if (exam.Token.empty()) {
        exam.Token = generateRandomToken(kTokenLength);
    } else if (!isValidExamToken(exam.Token)) {
        return fail(std::string(kBadToken));
    }
    applyRest(in, exam);
    exam.IsActive = 1;  // new exams open at once; the input's flag is for edits
    if (auto r = exams_.CreateExam(exam); !r) return std::unexpected(r.error());
    return exam;
}

// Loads the stored exam and overwrites it from the input, so whatever the input does not set, such
// as a token left blank, keeps its stored value.
Result<Exam> scheduleUsecase::UpdateExam(const UpdateExamInput& in) {
    if (in.ID <= 0) return fail("ID ujian tidak valid");
    auto loaded = exams_.GetExamByID(in.ID);
    if (!loaded) return wrap("gagal membaca jadwal ujian: ", loaded.error());
    if (!*loaded) return fail(ErrorKind::NotFound, "jadwal ujian tidak ditemukan");
    Exam exam = std::move(**loaded);
    if (auto r = applyCommonRules(in, exam); !r) return std::unexpected(r.error());
    if (std::string token = normalizeToken(in.Token); !token.empty()) exam.Token = std::move(token);
    // Runs after the merge, so it covers a kept token as well as a new one.
    if (!isValidExamToken(exam.Token)) return fail(std::string(kBadToken));
    applyRest(in, exam);
    // Zero counts as not given and keeps the stored flag.
    if (in.IsActive != 0) exam.IsActive = in.IsActive;
    if (auto r = exams_.UpdateExam(exam); !r) return std::unexpected(r.error());
    return exam;
}

Result<bool> scheduleUsecase::ToggleExamStatus(std::int64_t id) {
    auto active = exams_.ToggleExamStatus(id);
    if (!active) return std::unexpected(active.error());
    // Tests whether a value is present, not the flag itself: an exam just switched off holds false
    // and must not be reported as missing.
    if (!*active) return fail(ErrorKind::NotFound, "jadwal ujian tidak ditemukan");
    return **active;
}

Result<std::string> scheduleUsecase::UpdateExamToken(std::int64_t id, std::string_view token) {
    std::string t = normalizeToken(token);
    if (t.empty()) t = generateRandomToken(kTokenLength);
    if (utf8Length(t) != kTokenLength) return fail("token harus persis 6 karakter");
    if (auto r = exams_.UpdateExamToken(id, t); !r) return std::unexpected(r.error());
    // Returns the normalised or generated token, which can differ from what the caller sent.
    return t;
}

Result<void> scheduleUsecase::DeleteExam(std::int64_t id) {
    return exams_.DeleteExam(id);
}

// Tokens come back unmasked, unlike in ListStudentExams; callers decide with tokenVisibleTo who
// may see them.
Result<std::vector<repository::ExamWithBank>> scheduleUsecase::ListAdminExams() {
    return exams_.ListExams();
}

}  // namespace kavaro::usecase
