#pragma once
// Word equations (Office Math) as MathML, which browsers draw themselves. The document walk
// hands each equation over as a small tree of its elements; the result is one <math>
// element with no attributes beyond display="block", and no white space between tags, so
// that an equation can never look like the start of an option or a key to the parser.
#include <string>
#include <string_view>
#include <vector>

namespace kavaro::docxparser {

struct MathNode {
    std::string name;  // local name: "f", "num", "r", "t", "chr"...
    std::string val;   // its "val" attribute
    bool hasVal = false;
    std::string text;  // character data (of "t")
    std::vector<MathNode> kids;
};

// One equation (an oMath element) as MathML; block for one that stands in an equation
// paragraph (oMathPara). "" when it holds nothing to show.
std::string MathMLOf(const MathNode& oMath, bool block);

}  // namespace kavaro::docxparser
