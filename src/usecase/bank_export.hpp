#pragma once
// A bank written back out as a Word document in the tagged two-column template the import
// reads (TS type, number + text, option rows, KJ key), so that importing the file gives
// the same questions. Pure; safe from any thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/docx_writer.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

struct TemplateRow {
    std::string tag;    // left cell
    std::string value;  // right cell: rich question text, or a type code or key as is
    friend bool operator==(const TemplateRow&, const TemplateRow&) = default;
};

// The rows of one question, numbered `number`. Types the template has no code for travel
// as their template twin (multiple_choice as PG, essay as ESY, true_false as BNR); keys are
// written in the form the import reads back to the same option (letters A to E, indexes
// beyond); true/false statements are tagged Y or N by their verdicts.
std::vector<TemplateRow> QuestionTemplateRows(const repository::Question& q, int number);

// Maps a picture address in a text to a picture of the document (its index), or -1 when
// it cannot be had.
using PictureResolver = std::function<int(std::string_view address)>;

// Rich question text (HTML with a little markdown) as Word runs: bold, italic, underline,
// sub- and superscript kept; line breaks and block ends as line breaks; pictures (img tags
// and markdown pictures) as pictures, the line breaks right beside one left to the import,
// which puts a picture on a line of its own; other markup dropped and character
// references decoded (except where the decoded text would read as markup again).
std::vector<ooxml::docx::Run> RichRuns(std::string_view text, const PictureResolver& resolve);

// The whole document of a bank: a heading, then one bordered table per question.
// resolve is asked for each picture address met.
ooxml::docx::Document BankDocument(const repository::QuestionBank& bank,
                                   const std::vector<repository::Question>& questions,
                                   const PictureResolver& resolve);

}  // namespace kavaro::usecase
