// Held import previews and the warnings shown with them.
#include "usecase/import_preview.hpp"

#include <re2/re2.h>
#include <sodium.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <ctime>
#include <set>

#include "common/text.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {
namespace {

// Eight options pass and nine raise too_many_options. The letters A to H in otherOption cover the
// same eight, so the two belong together when the limit changes.
constexpr std::size_t kMaxOptions = 8;

// The text a reader sees: markup left out, runs of white space made one space.
std::string readable(std::string_view html) {
    // A pending space is remembered in `space` and written only before the next visible character,
    // so the result has no white space at either end: "<p>Ibu  kota</p><p>baru</p>" becomes "Ibu
    // kota baru".
    std::string out;
    bool inTag = false, space = false;
    for (char c : html) {
        if (inTag) {
            inTag = c != '>';
            // The end of a tag counts as white space, otherwise "satu<br>dua" would read
            // "satudua". Inline tags split words the same way: "H<sub>2</sub>O" becomes "H 2 O".
            if (!inTag) space = true;
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// A short quotation of a text for a message.
std::string quote(std::string_view text) {
    // Markup is removed before the cut, so the limit of 60 applies to what the reader sees and no
    // tag is cut in half. The ellipsis appears only when something was left out.
    const std::string plain = readable(text);
    const std::string_view head = utf8Prefix(plain, 60);
    return "\"" + std::string(head) + (head.size() < plain.size() ? "…" : "") + "\"";
}

// The src="..." addresses of a text.
std::vector<std::string_view> pictureAddresses(std::string_view text) {
    // The results are views into `text`, which has to outlive them.
    std::vector<std::string_view> out;
    for (std::size_t at = text.find("src=\""); at != std::string_view::npos;
         at = text.find("src=\"", at)) {
        // Skips the five characters of src=" so that `at` stands on the first character of the
        // address.
        at += 5;
        const auto end = text.find('"', at);
        if (end == std::string_view::npos) break;
        out.push_back(text.substr(at, end - at));
        // The search goes on from the closing quote, which cannot begin another src=", so no
        // address is found twice.
        at = end;
    }
    return out;
}

// Only these types get the warnings about the number of options.
bool countsOptions(std::string_view type) {
    return isSingleAnswerType(type) || type == qtype::kPGX;
}

}  // namespace

// heldOf reads these same three keys back from a stored payload; renaming one here alone would
// leave that field at its default after a preview is taken.
boost::json::object toJson(const ImportWarning& w) {
    boost::json::object out;
    out["question"] = w.Question;
    out["kind"] = w.Kind;
    out["message"] = w.Message;
    return out;
}

std::vector<ImportWarning> ImportWarnings(
    const std::vector<docxparser::ParsedQuestion>& questions,
    const std::vector<std::string>& unreadPictures,
    const std::function<bool(std::string_view address)>& pictureReadable) {
    // A number and a full stop or bracket followed by a word: a question line that the
    // document ran into the option ("Jakarta 2. Ibu kota ..."). A capital option letter the
    // same way: two options on one line that were not split ("Jakarta B. Bandung").
    static const RE2 nextQuestion(R"((?:^|\s)(\d{1,3}[.)])\s+\pL)");
    // Both patterns run on readable() text and need white space after the marker, so "1.500" is no
    // match. nextQuestion also wants a letter next, which leaves "10. 30" alone. The opening
    // bracket stays outside the group: "(B) Bandung" yields the marker "B)".
    static const RE2 otherOption(R"((?:^|\s)\(?([A-H][.)])\s+\S)");

    std::vector<ImportWarning> out;
    std::map<std::string, std::size_t> seen;  // question text as read -> first position
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const auto& q = questions[i];
        const std::size_t pos = i + 1;
        auto warn = [&](std::string kind, std::string message) {
            out.push_back({pos, std::move(kind), std::move(message)});
        };

        // The parsers answer the first option for a single-answer question that names no
        // key, so for those the key as the document wrote it is what tells.
        const bool single = isSingleAnswerType(q.QuestionType);
        // A question with a blank CorrectKey is warned about even when CorrectAnswer was filled
        // with the first option. The second branch handles a key that was written but points
        // nowhere: with four options, any CorrectIndex outside 0 to 3.
        if (!isEssayType(q.QuestionType) &&
            ((single && isBlank(q.CorrectKey)) || !hasKey(q.CorrectAnswer)))
            warn("no_key", single && !q.Options.empty()
                               ? "Soal belum memiliki kunci jawaban; bila disimpan, kuncinya "
                                 "tercatat pilihan pertama"
                               : "Soal belum memiliki kunci jawaban");
        else if (single && !q.Options.empty() &&
                 (q.CorrectIndex < 0 ||
                  q.CorrectIndex >= static_cast<std::int64_t>(q.Options.size())))
            warn("no_key",
                 "Kunci jawaban \"" + q.CorrectKey + "\" tidak menunjuk pilihan yang ada");

        // The question pattern is tried first and excludes the other, so an option gets at most
        // one of these two warnings.
        for (const auto& o : q.Options) {
            const std::string text = readable(o.Text);
            std::string marker;
            if (RE2::PartialMatch(text, nextQuestion, &marker))
                warn("option_holds_question", "Pilihan " + o.Key +
                                                  " memuat teks yang tampak seperti soal "
                                                  "berikutnya (\"" +
                                                  marker + " …\")");
            else if (RE2::PartialMatch(text, otherOption, &marker))
                warn("option_holds_option",
                     "Pilihan " + o.Key + " memuat huruf pilihan lain (\"" + marker + " …\")");
        }

        if (countsOptions(q.QuestionType)) {
            if (q.Options.size() == 1)
                warn("one_option", "Soal hanya memiliki 1 pilihan jawaban");
            else if (q.Options.size() > kMaxOptions)
                warn("too_many_options", "Soal memiliki " + std::to_string(q.Options.size()) +
                                             " pilihan jawaban (lebih dari " +
                                             std::to_string(kMaxOptions) + ")");
        }

        // Comparing without markup and in upper case makes "<b>Ibu kota</b>" equal to "ibu kota".
        // A text that is empty once its markup is gone, such as a lone picture, is not compared,
        // or all such questions would count as duplicates.
        const std::string key = toUpperText(readable(q.QuestionText));
        if (!key.empty()) {
            // emplace leaves an existing entry alone, so later copies point to the first one: with
            // the same text at 2, 5 and 9, both 5 and 9 name question 2.
            auto [it, fresh] = seen.emplace(key, pos);
            if (!fresh)
                warn("duplicate_text",
                     "Teks soal sama dengan soal ke-" + std::to_string(it->second));
        }

        std::vector<std::string_view> texts{q.QuestionText};
        for (const auto& o : q.Options) texts.push_back(o.Text);
        // An unreadable address used in both the question and an option is reported once for that
        // question; two different unreadable addresses give two warnings. The set starts empty for
        // each question, so another question using the same address is warned about too.
        std::set<std::string_view> reported;
        for (auto t : texts)
            for (auto a : pictureAddresses(t))
                if (!pictureReadable(a) && reported.insert(a).second)
                    warn("picture_unreadable", "Sebuah gambar pada soal ini tidak dapat dibaca");
    }

    // A picture that could not be kept is not in any text: the paragraph that held it says
    // where it was, and the question holding that paragraph's text is named when found.
    for (const auto& para : unreadPictures) {
        const std::string needle = toUpperText(readable(para));
        // Zero doubles as "not found yet" and as the document's own position. The loop stops at
        // the first question that matches, and an empty needle skips the search, leaving the
        // warning on the document.
        std::size_t pos = 0;
        for (std::size_t i = 0; i < questions.size() && pos == 0 && !needle.empty(); ++i) {
            const auto& q = questions[i];
            // The newline between the parts becomes a single space in readable(), which keeps the
            // last word of one part from fusing with the first word of the next.
            std::string all = q.QuestionText;
            for (const auto& o : q.Options) all += "\n" + o.Text;
            const std::string hay = toUpperText(readable(all));
            // The paragraph may carry the question's or option's marker the parser took off.
            for (std::size_t cut = 0; cut <= std::min<std::size_t>(needle.size(), 6); ++cut)
                if (std::string_view rest = std::string_view(needle).substr(cut);
                    !isBlank(rest) && hay.find(trimSpace(rest)) != std::string::npos) {
                    // For the paragraph "12. IBU KOTA" and a question text "Ibu kota", this is
                    // reached at cut 3: the rest " IBU KOTA" is trimmed and found. Up to six bytes
                    // are cut from the front, and a rest that is blank is passed over because it
                    // would match anything.
                    pos = i + 1;
                    break;
                }
        }
        // The paragraph is quoted only when it has text and no question was found; otherwise the
        // position already says where the picture was, or there is nothing to quote.
        out.push_back({pos, "picture_unreadable",
                       para.empty() || pos != 0
                           ? "Sebuah gambar tidak dapat dibaca dan tidak ikut diimpor"
                           : "Sebuah gambar tidak dapat dibaca dan tidak ikut diimpor (di dekat " +
                                 quote(para) + ")"});
    }
    // Picture warnings were appended last, so sorting brings them to their questions and puts
    // those of the document, position 0, first. A stable sort keeps the order of finding within
    // one question.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.Question < b.Question; });
    return out;
}

std::string PreviewPictureAddress(std::string_view id, std::size_t index,
                                  std::string_view extension) {
    // The extension brings its own dot: index 3 with ".png" ends in "/pictures/3.png".
    return "/api/admin/import-previews/" + std::string(id) + "/pictures/" + std::to_string(index) +
           std::string(extension);
}

std::string NewPreviewID() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    // sodium_bin2hex also writes a closing NUL, so 16 bytes need 33 characters; the returned
    // string takes the 32 digits without it.
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return std::string(hex, sizeof raw * 2);
}

namespace {

// What a held preview keeps besides its row and pictures, as JSON text.
std::string payloadOf(const HeldPreview& p) {
    // The id, owner, bank, size and expiry are left out because store() puts them in fields of the
    // row. The key names here have to match those heldOf looks up.
    boost::json::array questions, warnings;
    questions.reserve(p.Questions.size());
    for (const auto& q : p.Questions) questions.emplace_back(docxparser::toJson(q));
    for (const auto& w : p.Warnings) warnings.emplace_back(toJson(w));
    return boost::json::serialize(boost::json::object{{"digest", p.Digest},
                                                      {"questions", std::move(questions)},
                                                      {"warnings", std::move(warnings)}});
}

// Reverses payloadOf and joins the row's own fields to the result. Text that is not a JSON object
// is a fault, while a missing key or one of another type leaves its field at the default.
Result<HeldPreview> heldOf(repository::StoredPreview stored) {
    boost::system::error_code ec;
    boost::json::parse_options opts;
    opts.allow_invalid_utf8 = true;  // texts are kept byte for byte, as they were parsed
    const auto payload = boost::json::parse(stored.Payload, ec, {}, opts);
    if (ec || !payload.is_object())
        return fail(ErrorKind::Fault, "a held import preview cannot be read: " + ec.message());
    const auto& o = payload.get_object();
    HeldPreview p{.ID = std::move(stored.ID),
                  .BankID = stored.BankID,
                  .OwnerID = stored.OwnerID,
                  .Bytes = static_cast<std::size_t>(stored.Bytes),
                  .Expires = stored.ExpiresAt};
    if (const auto* d = o.if_contains("digest"); d && d->is_string())
        p.Digest = std::string(d->get_string());
    if (const auto* qs = o.if_contains("questions"); qs && qs->is_array())
        for (const auto& q : qs->get_array())
            if (q.is_object())
                p.Questions.push_back(docxparser::parsedQuestionFromJson(q.get_object()));
    if (const auto* ws = o.if_contains("warnings"); ws && ws->is_array())
        for (const auto& w : ws->get_array()) {
            if (!w.is_object()) continue;
            const auto& wo = w.get_object();
            ImportWarning warning;
            if (const auto* n = wo.if_contains("question"); n && n->is_number())
                warning.Question = n->to_number<std::size_t>();
            if (const auto* k = wo.if_contains("kind"); k && k->is_string())
                warning.Kind = std::string(k->get_string());
            if (const auto* m = wo.if_contains("message"); m && m->is_string())
                warning.Message = std::string(m->get_string());
            p.Warnings.push_back(std::move(warning));
        }
    // The order is kept because the addresses in the question texts refer to pictures by index.
    for (auto& pic : stored.Pictures)
        p.Pictures.push_back({std::move(pic.Extension), std::move(pic.Data)});
    return p;
}

}  // namespace

// A clock given to the constructor replaces system time wherever an expiry is set or compared.
std::int64_t ImportPreviews::now() const {
    return clock_ ? clock_() : static_cast<std::int64_t>(std::time(nullptr));
}

// Shared by Put and Restore; it writes the expiry as it stands in the preview. The current time
// and both caps go along with the row, since making room is the repository's work.
Result<void> ImportPreviews::store(const HeldPreview& p) {
    repository::StoredPreview row{
        p.ID, p.OwnerID, p.BankID, static_cast<std::int64_t>(p.Bytes), p.Expires, payloadOf(p), {}};
    row.Pictures.reserve(p.Pictures.size());
    for (const auto& pic : p.Pictures) row.Pictures.push_back({pic.extension, pic.data});
    return repo_.Put(row, now(), {limits_.maxCount, static_cast<std::int64_t>(limits_.maxBytes)});
}

Result<std::shared_ptr<const HeldPreview>> ImportPreviews::Put(HeldPreview preview) {
    // Null inside a successful Result means too large, so callers have to test the pointer as well
    // as the error. A preview of exactly maxBytes is accepted.
    if (preview.Bytes > limits_.maxBytes) return nullptr;
    // Whatever expiry the caller set is overwritten, before storing, so that the row and the
    // returned preview agree. With the default lifetime, a preview kept at 1000 expires at 2800.
    preview.Expires = now() + limits_.lifetime.count();
    if (auto r = store(preview); !r) return std::unexpected(r.error());
    return std::make_shared<const HeldPreview>(std::move(preview));
}

Result<std::optional<PreviewPicture>> ImportPreviews::FindPicture(std::string_view id,
                                                                  std::int64_t owner,
                                                                  std::size_t index) {
    auto pic = repo_.Picture(id, owner, static_cast<std::int64_t>(index), now());
    if (!pic) return std::unexpected(pic.error());
    // An empty optional is the ordinary answer for no such picture; an error is kept for storage
    // trouble.
    if (!*pic) return std::nullopt;
    return PreviewPicture{std::move((*pic)->Extension), std::move((*pic)->Data)};
}

Result<std::shared_ptr<const HeldPreview>> ImportPreviews::Take(std::string_view id,
                                                                std::int64_t owner) {
    auto taken = repo_.Take(id, owner, now());
    if (!taken) return std::unexpected(taken.error());
    // Null means there was nothing to take, whereas an error means that storage failed or the
    // payload could not be read.
    if (!*taken) return nullptr;
    auto held = heldOf(std::move(**taken));
    if (!held) return std::unexpected(held.error());
    return std::make_shared<const HeldPreview>(std::move(*held));
}

Result<void> ImportPreviews::Restore(const HeldPreview& preview) {
    // The original expiry is kept, because store() is called directly and not through Put: a
    // preview taken with five minutes left does not gain a new half hour. One expiring at this
    // very second counts as expired, and dropping it is still a success.
    if (preview.Expires <= now()) return {};
    return store(preview);
}

Result<std::size_t> ImportPreviews::size() {
    // The count is taken as of now().
    auto n = repo_.Count(now());
    if (!n) return std::unexpected(n.error());
    return static_cast<std::size_t>(*n);
}

}  // namespace kavaro::usecase
