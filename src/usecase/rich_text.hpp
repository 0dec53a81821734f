#pragma once
// The addresses in a question's rich text (HTML with a little markdown, shown to staff and
// students alike): the pages fetch every picture in it with the viewer's login, so the
// only addresses kept are our own pictures. Anything else (another host, which would learn
// of every viewer, or a route of ours such as the backup download, which would run in an
// administrator's name) is refused when the question is saved. Pure; safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "repository/models.hpp"

namespace kavaro::usecase {

// The first address in the text that a browser would fetch by itself and that is neither
// one of our pictures (isOwnPicture) nor an inline picture (data:image/png, jpeg, gif or
// webp): attribute values of src, srcset, poster, background, href, data and their kin,
// a style holding url(...) (or anything that could hide one), and markdown pictures
// ![..](..). nullopt when there is none.
std::optional<std::string> ForeignAddress(std::string_view text);

// ForeignAddress over a question's texts (its text, every text of its options, its answer
// or rubric), refused with a message that names the address.
Result<void> CheckQuestionPictures(const repository::Question& q);

}  // namespace kavaro::usecase
