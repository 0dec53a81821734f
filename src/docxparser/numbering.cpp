/*
 * Turns a document's numbering and paragraph-style XML into lookup tables, then works out the
 * label text for one paragraph at a time. Parse runs two event-driven readers that write straight
 * into the maps of the Numbering being built. After that, next resolves a paragraph's list and
 * level, moves the counters held per abstract list, and expands the level's text through
 * formatCounter. Because those counters persist between calls, paragraphs must be passed once each
 * and in document order, or later labels come out with the wrong numbers.
 */
#include "docxparser/numbering.hpp"

#include <algorithm>
#include <charconv>

#include "ooxml/xml.hpp"

namespace kavaro::docxparser {

namespace xml = ooxml::xml;

namespace {

constexpr int kMaxStart = 32767;          // the largest start value the editors offer
constexpr int kMaxLetterValue = 26 * 30;  // beyond this letters would run on for pages
// A real label is a few characters ("1.", "(b)", "Soal 3."); a longer one is not drawn, so
// one level text cannot be copied into every paragraph of its list.
constexpr std::size_t kMaxLabelBytes = 64;
// Each list costs a kilobyte of levels for a few bytes of XML; real documents have tens.
constexpr std::size_t kMaxLists = 2000;

// Accepts a string only if all of it is one number: "12" gives 12, while "", "12pt", "+3" and a
// value too big for int give nullopt. A leading minus is accepted, so callers check or clamp the
// range.
std::optional<int> toInt(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<int> levelIndex(std::string_view s) {
    auto v = toInt(s);
    if (!v || *v < 0 || *v > 8) return std::nullopt;
    return v;
}

bool onOff(const XML_Char** attrs) {
    auto v = xml::attr(attrs, "val");
    return !(v == "0" || v == "false" || v == "off");
}

// Works greedily from the largest value down. The subtractive pairs sit in the table in their own
// right, which is why its descending order matters: 14 takes 10 ("x"), then 4 ("iv"), giving
// "xiv".
std::string roman(int v, bool upper) {
    static constexpr std::pair<int, std::string_view> kDigits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (auto [n, s] : kDigits)
        for (; v >= n; v -= n) out += s;
    if (upper) std::transform(out.begin(), out.end(), out.begin(), ::toupper);
    return out;
}

enum class LabelKind { Decimal, Letter, Roman };

std::optional<LabelKind> kindOf(std::string_view format) {
    if (format == "decimal" || format == "decimalZero") return LabelKind::Decimal;
    if (format == "upperLetter" || format == "lowerLetter") return LabelKind::Letter;
    if (format == "upperRoman" || format == "lowerRoman") return LabelKind::Roman;
    return std::nullopt;
}

}  // namespace

// Values that a letter or Roman format cannot express fall back to plain digits: anything below 1,
// letters past 780, Roman past 3999. With decimalZero, 7 gives "07" but 12 gives "12".
std::optional<std::string> formatCounter(std::string_view format, int value) {
    auto kind = kindOf(format);
    if (!kind) return std::nullopt;
    if (*kind == LabelKind::Decimal || value < 1 ||
        (*kind == LabelKind::Letter && value > kMaxLetterValue) ||
        (*kind == LabelKind::Roman && value > 3999)) {
        if (format == "decimalZero" && value >= 0 && value < 10)
            return std::string{'0', static_cast<char>('0' + value)};
        return std::to_string(value);
    }
    if (*kind == LabelKind::Roman) return roman(value, format == "upperRoman");
    // A, B, ... Z, AA, BB, ... as the editors count.
    const char letter = static_cast<char>((format == "upperLetter" ? 'A' : 'a') + (value - 1) % 26);
    // The letter repeats once more for each full pass through the alphabet: 28 has remainder 27 %
    // 26 = 1, a "B", and length 27 / 26 + 1 = 2, so "BB".
    return std::string(static_cast<std::size_t>((value - 1) / 26 + 1), letter);
}

// numbering.xml: abstract lists with their nine levels, and the list instances (nums)
// that point at them, with start overrides.
class Numbering::NumberingReader : public xml::Reader {
  public:
    NumberingReader(Numbering& out, int maxDepth) : Reader(maxDepth), out_(out) {}

  private:
    void onStart(std::string_view n, const XML_Char** a) override {
        // Everything inside a Choice is ignored until the end tag at the same depth, so its values
        // cannot mix with those of the fallback.
        if (choiceDepth_) return;
        if (n == "Choice") {  // newer formats with a plain fallback beside them
            choiceDepth_ = depth();
        } else if (n == "abstractNum") {
            abstract_ = toInt(xml::attr(a, "abstractNumId"));
            if (abstract_) out_.abstracts_[*abstract_] = Levels{};
            if (out_.abstracts_.size() > kMaxLists) tooMany();
        } else if (n == "num") {
            num_ = toInt(xml::attr(a, "numId"));
            if (num_) out_.nums_[*num_] = Num{};
            if (out_.nums_.size() > kMaxLists) tooMany();
        } else if (n == "abstractNumId" && num_) {
            out_.nums_[*num_].abstractId = toInt(xml::attr(a, "val")).value_or(-1);
        } else if (n == "lvlOverride" && num_) {
            // An index outside 0 to 8 leaves override_ empty, and the start override and level
            // inside that element are then skipped.
            override_ = levelIndex(xml::attr(a, "ilvl"));
        } else if (n == "startOverride" && num_ && override_) {
            if (auto v = toInt(xml::attr(a, "val")))
                out_.nums_[*num_].startOverride[*override_] = std::clamp(*v, 0, kMaxStart);
        } else if (n == "lvl") {
            auto i = levelIndex(xml::attr(a, "ilvl"));
            level_ = nullptr;
            if (abstract_ && i) {
                // level_ points into a map entry, which stays put when other lists are inserted;
                // it is cleared when the level closes.
                level_ = &out_.abstracts_[*abstract_][*i];
            } else if (num_ && override_) {
                auto& slot = out_.nums_[*num_].levelOverride[*override_];
                // An overriding level replaces the abstract one whole. Properties it leaves out
                // take the Level defaults, not the abstract list's values.
                slot = Level{};
                level_ = &*slot;
            }
        } else if (level_) {
            auto v = xml::attr(a, "val");
            if (n == "start") {
                level_->start = std::clamp(toInt(v).value_or(1), 0, kMaxStart);
            } else if (n == "numFmt") {
                level_->format = std::string(v);
            } else if (n == "lvlText") {
                // An over-long text is stored as empty, so the level still counts but shows no
                // label.
                level_->text = v.size() <= kMaxLabelBytes ? std::string(v) : std::string();
            } else if (n == "lvlRestart") {
                level_->restartAfter = toInt(v);
            } else if (n == "isLgl") {
                level_->legal = onOff(a);
            } else if (n == "suff") {
                level_->suffix.clear();
                if (v != "nothing") level_->suffix.push_back(v == "space" ? ' ' : '\t');
            }
        }
    }
    void onEnd(std::string_view n) override {
        if (choiceDepth_) {
            if (depth() == choiceDepth_) choiceDepth_ = 0;
            return;
        }
        if (n == "abstractNum") abstract_.reset();
        if (n == "num") num_.reset();
        if (n == "lvlOverride") override_.reset();
        if (n == "lvl") level_ = nullptr;
    }
    void tooMany() { stop("more than " + std::to_string(kMaxLists) + " lists"); }

    Numbering& out_;
    std::optional<int> abstract_, num_, override_;
    Level* level_ = nullptr;
    int choiceDepth_ = 0;
};

// styles.xml: the numbering that paragraph styles carry, and what they are based on.
class Numbering::StylesReader : public xml::Reader {
  public:
    StylesReader(Numbering& out, int maxDepth) : Reader(maxDepth), out_(out) {}

  private:
    void onStart(std::string_view n, const XML_Char** a) override {
        if (n == "style") {
            // Styles of other types get a null pointer, which makes the branches below ignore
            // their contents.
            style_ = xml::attr(a, "type") == "paragraph"
                         ? &out_.styles_[std::string(xml::attr(a, "styleId"))]
                         : nullptr;
            styleDepth_ = depth();
        } else if (!style_) {
            return;
        } else if (n == "basedOn" && depth() == styleDepth_ + 1) {
            style_->basedOn = std::string(xml::attr(a, "val"));
        } else if (n == "pPr" && depth() == styleDepth_ + 1) {
            // Only a pPr directly under the style counts, not one nested deeper, such as in a
            // table style's conditional formatting. The numbering values then sit two levels below
            // it, hence the + 3.
            inPPr_ = true;
        } else if (inPPr_ && n == "numId" && depth() == styleDepth_ + 3) {
            style_->numId = toInt(xml::attr(a, "val"));
        } else if (inPPr_ && n == "ilvl" && depth() == styleDepth_ + 3) {
            style_->ilvl = levelIndex(xml::attr(a, "val"));
        }
    }
    void onEnd(std::string_view n) override {
        if (n == "style") style_ = nullptr;
        if (n == "pPr") inPPr_ = false;
    }

    Numbering& out_;
    StyleNum* style_ = nullptr;
    int styleDepth_ = 0;
    bool inPPr_ = false;
};

Result<Numbering> Numbering::Parse(std::string_view numberingXml, std::string_view stylesXml,
                                   int maxDepth) {
    Numbering n;
    {
        NumberingReader r(n, maxDepth);
        if (auto ok = r.parse(numberingXml); !ok) return std::unexpected(ok.error());
    }
    if (!stylesXml.empty()) {
        StylesReader r(n, maxDepth);
        // Style numbering is a nicety: a damaged styles part leaves direct numbering working.
        if (!r.parse(stylesXml)) n.styles_.clear();
    }
    return n;
}

// The abstract list must exist, since at() throws otherwise; next checks this before its first
// call.
const Numbering::Level& Numbering::levelOf(const Num& num, int ilvl) const {
    if (num.levelOverride[ilvl]) return *num.levelOverride[ilvl];
    return abstracts_.at(num.abstractId)[ilvl];
}

std::optional<ListLabel> Numbering::next(const ParagraphNumbering& p) {
    std::optional<int> numId = p.numId, ilvl = p.ilvl;
    std::string style = p.styleId;
    // List and level are inherited separately, each from the nearest style that sets it. The hop
    // limit ends a basedOn chain that loops back on itself.
    for (int hops = 0; hops < 16 && !style.empty() && (!numId || !ilvl); ++hops) {
        auto it = styles_.find(style);
        if (it == styles_.end()) break;
        if (!numId) numId = it->second.numId;
        if (!ilvl) ilvl = it->second.ilvl;
        style = it->second.basedOn;
    }
    const int level = ilvl.value_or(0);
    // A numId of 0 switches numbering off. Being a set value, it also keeps the loop above from
    // taking a list from the style. Returning here leaves the counters untouched.
    if (!numId || *numId == 0 || level < 0 || level > 8) return std::nullopt;
    auto numIt = nums_.find(*numId);
    if (numIt == nums_.end() || !abstracts_.contains(numIt->second.abstractId)) return std::nullopt;
    const Num& num = numIt->second;

    // Lists that share an abstract list continue one another's counting; a list that
    // carries a start override restarts those levels when it is first used.
    auto [cit, fresh] = counters_.try_emplace(num.abstractId);
    Counters& c = cit->second;
    // A counter holds the last number given out, so it begins one below the start and the
    // increment further down yields the start itself.
    if (fresh)
        for (int l = 0; l < 9; ++l) c.value[l] = levelOf(num, l).start - 1;
    if (started_.insert(*numId).second)
        for (int l = 0; l < 9; ++l)
            if (num.startOverride[l]) {
                c.value[l] = *num.startOverride[l] - 1;
                c.used[l] = false;
            }

    ++c.value[level];
    c.used[level] = true;
    for (int d = level + 1; d < 9; ++d) {
        const Level& deeper = levelOf(num, d);
        // By default a level restarts after any shallower one advances. For d = 2, a restartAfter
        // of 1 narrows that to level 0, and 0 means no level restarts it.
        if (level < deeper.restartAfter.value_or(d)) {
            c.value[d] = deeper.start - 1;
            c.used[d] = false;
        }
    }

    const Level& lv = levelOf(num, level);
    // This comes after the counting on purpose: a paragraph whose label cannot be written still
    // uses up its number.
    if (!kindOf(lv.format)) return std::nullopt;
    ListLabel out{.text = {}, .suffix = lv.suffix};
    for (std::size_t i = 0; i < lv.text.size(); ++i) {
        const char ch = lv.text[i];
        if (ch == '%' && i + 1 < lv.text.size() && lv.text[i + 1] >= '1' && lv.text[i + 1] <= '9') {
            const int k = lv.text[++i] - '1';
            // A level with no paragraph yet shows the number it would start with, without
            // consuming it. With "%1.%2" and starts of 1, a first paragraph at level 1 reads
            // "1.1", and the next level 0 paragraph is still 1.
            const int shown = c.used[k] ? c.value[k] : c.value[k] + 1;
            auto part = formatCounter(lv.legal ? "decimal" : levelOf(num, k).format, shown);
            if (!part) return std::nullopt;
            out.text += *part;
        } else {
            out.text += ch;
        }
        // Checked on every pass because a short text can expand a lot: each two-byte placeholder
        // may become up to 30 letters.
        if (out.text.size() > kMaxLabelBytes) return std::nullopt;
    }
    if (out.text.empty()) return std::nullopt;
    return out;
}

}  // namespace kavaro::docxparser
