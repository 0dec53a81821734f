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

// The text with every formula written out as a reader would type it, for exports that
// carry no markup: "a/b", "(x+1)/2", "√x", "∛27", "x^2", "H_2O", "[1, 2; 3, 4]",
// "∑_(i=1)^n i", "sin x". Everything outside formulas is left as it is.
std::string FormulasAsText(std::string_view text);

}  // namespace kavaro::usecase
