#pragma once
// Formulas in question texts: MathML elements (<math>...</math>) written by the Word import
// or the question editor. Pure; safe from any thread.
#include <string>
#include <string_view>

#include "repository/models.hpp"

namespace kavaro::usecase {

// The text with every formula rebuilt from a fixed set of MathML elements and attributes
// (presentation markup, and a TeX annotation as text): any other element inside a formula
// is dropped, with its content when that content is script, style or markup of another
// kind; attributes outside the set (handlers, addresses, style, class, id) are dropped and
// the values of those kept are limited to plain characters. Comments and character data
// sections inside a formula are removed. Everything outside formulas is left as it is.
std::string SanitiseMath(std::string_view text);

// SanitiseMath over a question's texts: its text, its answer, and every string inside its
// options (their JSON rewritten only when a formula in them changed).
void SanitiseQuestionMath(repository::Question& q);

}  // namespace kavaro::usecase
