// Held import previews and the warnings shown with them.
#include "usecase/import_preview.hpp"

#include <re2/re2.h>
#include <sodium.h>

#include <algorithm>
#include <set>

#include "common/text.hpp"
#include "usecase/question_types.hpp"

namespace kavaro::usecase {
namespace {

constexpr std::size_t kMaxOptions = 8;

// The text a reader sees: markup left out, runs of white space made one space.
std::string readable(std::string_view html) {
    std::string out;
    bool inTag = false, space = false;
    for (char c : html) {
        if (inTag) {
            inTag = c != '>';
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
    const std::string plain = readable(text);
    const std::string_view head = utf8Prefix(plain, 60);
    return "\"" + std::string(head) + (head.size() < plain.size() ? "…" : "") + "\"";
}

// The src="..." addresses of a text.
std::vector<std::string_view> pictureAddresses(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = text.find("src=\""); at != std::string_view::npos;
         at = text.find("src=\"", at)) {
        at += 5;
        const auto end = text.find('"', at);
        if (end == std::string_view::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

bool countsOptions(std::string_view type) {
    return isSingleAnswerType(type) || type == qtype::kPGX;
}

}  // namespace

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

        const std::string key = toUpperText(readable(q.QuestionText));
        if (!key.empty()) {
            auto [it, fresh] = seen.emplace(key, pos);
            if (!fresh)
                warn("duplicate_text",
                     "Teks soal sama dengan soal ke-" + std::to_string(it->second));
        }

        std::vector<std::string_view> texts{q.QuestionText};
        for (const auto& o : q.Options) texts.push_back(o.Text);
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
        std::size_t pos = 0;
        for (std::size_t i = 0; i < questions.size() && pos == 0 && !needle.empty(); ++i) {
            const auto& q = questions[i];
            std::string all = q.QuestionText;
            for (const auto& o : q.Options) all += "\n" + o.Text;
            const std::string hay = toUpperText(readable(all));
            // The paragraph may carry the question's or option's marker the parser took off.
            for (std::size_t cut = 0; cut <= std::min<std::size_t>(needle.size(), 6); ++cut)
                if (std::string_view rest = std::string_view(needle).substr(cut);
                    !isBlank(rest) && hay.find(trimSpace(rest)) != std::string::npos) {
                    pos = i + 1;
                    break;
                }
        }
        out.push_back({pos, "picture_unreadable",
                       para.empty() || pos != 0
                           ? "Sebuah gambar tidak dapat dibaca dan tidak ikut diimpor"
                           : "Sebuah gambar tidak dapat dibaca dan tidak ikut diimpor (di dekat " +
                                 quote(para) + ")"});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.Question < b.Question; });
    return out;
}

std::string PreviewPictureAddress(std::string_view id, std::size_t index,
                                  std::string_view extension) {
    return "/api/admin/import-previews/" + std::string(id) + "/pictures/" + std::to_string(index) +
           std::string(extension);
}

std::string NewPreviewID() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return std::string(hex, sizeof raw * 2);
}

std::shared_ptr<const HeldPreview> ImportPreviews::Put(HeldPreview preview) {
    if (preview.Bytes > limits_.maxBytes) return nullptr;
    std::lock_guard lock(mu_);
    preview.Expires = clock_() + limits_.lifetime;
    dropExpired();
    auto kept = std::make_shared<const HeldPreview>(std::move(preview));
    insert(kept);
    return kept;
}

void ImportPreviews::insert(std::shared_ptr<const HeldPreview> p) {
    bytes_ += p->Bytes;
    held_[p->ID] = std::move(p);
    // Over a cap: the preview that expires first (the oldest) gives way.
    while (held_.size() > limits_.maxCount || bytes_ > limits_.maxBytes) {
        auto oldest = std::min_element(held_.begin(), held_.end(), [](auto& a, auto& b) {
            return a.second->Expires < b.second->Expires;
        });
        bytes_ -= oldest->second->Bytes;
        held_.erase(oldest);
    }
}

void ImportPreviews::dropExpired() {
    const auto now = clock_();
    std::erase_if(held_, [&](const auto& kv) {
        if (kv.second->Expires > now) return false;
        bytes_ -= kv.second->Bytes;
        return true;
    });
}

std::shared_ptr<const HeldPreview> ImportPreviews::Find(std::string_view id, std::int64_t owner) {
    std::lock_guard lock(mu_);
    dropExpired();
    auto it = held_.find(id);
    if (it == held_.end() || it->second->OwnerID != owner) return nullptr;
    return it->second;
}

std::shared_ptr<const HeldPreview> ImportPreviews::Take(std::string_view id, std::int64_t owner) {
    std::lock_guard lock(mu_);
    dropExpired();
    auto it = held_.find(id);
    if (it == held_.end() || it->second->OwnerID != owner) return nullptr;
    auto p = std::move(it->second);
    bytes_ -= p->Bytes;
    held_.erase(it);
    return p;
}

void ImportPreviews::Restore(std::shared_ptr<const HeldPreview> preview) {
    std::lock_guard lock(mu_);
    dropExpired();
    if (preview->Expires > clock_()) insert(std::move(preview));
}

std::size_t ImportPreviews::size() {
    std::lock_guard lock(mu_);
    dropExpired();
    return held_.size();
}

}  // namespace kavaro::usecase
