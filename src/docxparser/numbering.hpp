#pragma once
// Automatic list numbering: the labels ("1.", "B.", "iv)") that Word and LibreOffice draw
// in front of numbered paragraphs without putting them in the text. Built from the
// numbering part (and the paragraph styles that carry numbering), then asked once per
// numbered paragraph in document order; it keeps the running counters, so one instance
// serves one document on one thread. Internal to the package.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kavaro::docxparser {

struct ListLabel {
    std::string text;    // "1.", "a)", "II."
    std::string suffix;  // what follows the label: a tab, a space or nothing
};

// A paragraph's own numbering properties; absent values come from its style.
struct ParagraphNumbering {
    std::optional<int> numId;
    std::optional<int> ilvl;
    std::string styleId;
};

class Numbering {
  public:
    // Parses the numbering part; styles may be empty (no style numbering). A part with
    // more than 2,000 lists fails.
    static Result<Numbering> Parse(std::string_view numberingXml, std::string_view stylesXml,
                                   int maxDepth);

    // Advances the counters for one numbered paragraph and returns the label it shows, or
    // nullopt when it shows none this reader can write (bullets, pictures, other scripts,
    // labels of more than 64 bytes).
    std::optional<ListLabel> next(const ParagraphNumbering& p);

  private:
    struct Level {
        int start = 1;
        std::string format = "decimal";
        std::string text;
        std::optional<int> restartAfter;  // lvlRestart: 0 = never restart
        bool legal = false;               // isLgl: shown as decimal inside other levels
        std::string suffix = "\t";
    };
    using Levels = std::array<Level, 9>;
    struct Num {
        int abstractId = -1;
        std::array<std::optional<int>, 9> startOverride;
        std::array<std::optional<Level>, 9> levelOverride;
    };
    struct Counters {
        std::array<int, 9> value{};
        std::array<bool, 9> used{};
    };
    struct StyleNum {
        std::optional<int> numId;
        std::optional<int> ilvl;
        std::string basedOn;
    };
    class NumberingReader;
    class StylesReader;

    const Level& levelOf(const Num& num, int ilvl) const;

    std::map<int, Levels> abstracts_;
    std::map<int, Num> nums_;
    std::map<std::string, StyleNum> styles_;
    std::map<int, Counters> counters_;  // per abstract list: lists sharing one continue
    std::set<int> started_;             // nums already used (their overrides applied)
};

// The label a counter value shows in one of the formats above; nullopt for other formats.
std::optional<std::string> formatCounter(std::string_view format, int value);

}  // namespace kavaro::docxparser
