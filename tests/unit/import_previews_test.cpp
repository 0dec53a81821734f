// Held import previews against a real database file: one owner, one confirm, a lifetime, and
// caps on how many and how large, the oldest giving way; kept whole for another node.
#include <gtest/gtest.h>

#include <memory>

#include "repository/import_preview_repository.hpp"
#include "temp_database.hpp"
#include "usecase/import_preview.hpp"

namespace kavaro::usecase {
namespace {

using namespace std::chrono_literals;

// The base class is built before the members, so db already exists when repo is initialised from
// it.
struct Fixture : kavaro::testing::TempDatabase {
    std::unique_ptr<repository::sqliteImportPreviewRepository> repo =
        std::make_unique<repository::sqliteImportPreviewRepository>(*db);
    // A hand-driven clock in seconds; tests add to it instead of waiting.
    std::int64_t now = 1'700'000'000;

    // A node's previews on the shared table.
    ImportPreviews held(PreviewLimits limits = {}) {
        // The lambda captures this, so the fixture must outlive the ImportPreviews it hands out,
        // and one change of now is seen by all of them.
        return ImportPreviews(*repo, limits, [this] { return now; });
    }
};

// Bytes is a declared size, unrelated to the six bytes of picture data, so the cap tests can claim
// 85 or 101 without building such content. The explicit length 6 keeps the NUL and the byte after
// it.
HeldPreview preview(std::string id, std::int64_t owner = 1, std::size_t bytes = 10) {
    return HeldPreview{.ID = std::move(id),
                       .BankID = 7,
                       .OwnerID = owner,
                       .Pictures = {{".png", std::string("\x89PNG\0\x01", 6)}},
                       .Bytes = bytes};
}

bool found(ImportPreviews& p, std::string_view id, std::int64_t owner = 1) {
    auto pic = p.FindPicture(id, owner, 0);
    EXPECT_TRUE(pic) << pic.error().message;
    return pic->has_value();
}

TEST(ImportPreviews, OnlyItsOwnerFindsItAndOnlyOneConfirmTakesIt) {
    Fixture f;
    auto held = f.held();
    auto other = f.held();  // another node
    // Put answers in two layers: the outer result tells whether the store worked, the inner
    // pointer is null when the preview was refused.
    ASSERT_NE(*held.Put(preview("a", 1)), nullptr);
    EXPECT_FALSE(found(other, "a", 2));
    // A stranger's Take must come back empty without using the preview up; the owner's lookup on
    // the next line proves that it is still there.
    EXPECT_EQ(*other.Take("a", 2), nullptr);
    ASSERT_TRUE(found(other, "a", 1));
    EXPECT_FALSE(*other.FindPicture("a", 1, 1));  // it has one picture
    auto taken = *other.Take("a", 1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*held.Take("a", 1), nullptr);  // a second confirm finds nothing
    EXPECT_FALSE(found(held, "a", 1));
    ASSERT_TRUE(other.Restore(*taken));  // the store failed: it may be confirmed again
    EXPECT_NE(*held.Take("a", 1), nullptr);
}

TEST(ImportPreviews, ComeBackAsTheyWereKept) {
    Fixture f;
    auto held = f.held();
    HeldPreview p = preview("a");
    p.Digest = "d1";
    docxparser::ParsedQuestion q;
    q.Number = 3;
    // Quotes, markup, a line break and a non-ASCII character must all survive being stored.
    q.QuestionText = "Ibu kota <b>Jawa Tengah</b> adalah …\n<img src=\"x\">";
    q.Options = {{0, "A", "Semarang"}, {1, "B", "Solo \"Surakarta\""}};
    q.OptionsJSON = docxparser::optionsJson(q.Options);
    q.CorrectAnswer = "Semarang";
    q.CorrectKey = "A";
    q.CorrectIndex = 0;
    q.QuestionType = "multiple_choice";
    q.KD = "3.1";
    q.Randomize = "Y";
    q.ScoreWeight = 2.5;
    // The second question is left at its defaults, so unset fields make the round trip too.
    p.Questions = {q, docxparser::ParsedQuestion{}};
    p.Warnings = {{0, "picture_unreadable", "Sebuah gambar tidak dapat dibaca"},
                  {2, "no_key", "Soal belum memiliki kunci jawaban"}};
    ASSERT_TRUE(held.Put(p));

    // A newly made ImportPreviews does the reading, so the content has to come from the table and
    // not from the object that stored it.
    auto back = *f.held().Take("a", 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Digest, "d1");
    EXPECT_EQ(back->BankID, 7);
    ASSERT_EQ(back->Questions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(docxparser::toJson(back->Questions[i]), docxparser::toJson(p.Questions[i])) << i;
        EXPECT_EQ(back->Questions[i].ScoreWeight, p.Questions[i].ScoreWeight);
    }
    ASSERT_EQ(back->Warnings.size(), 2u);
    EXPECT_EQ(toJson(back->Warnings[1]), toJson(p.Warnings[1]));
    ASSERT_EQ(back->Pictures.size(), 1u);
    EXPECT_EQ(back->Pictures[0].extension, ".png");
    EXPECT_EQ(back->Pictures[0].data, p.Pictures[0].data);
}

TEST(ImportPreviews, ExpireAfterTheirLifetime) {
    Fixture f;
    auto held = f.held({.lifetime = 60s});
    ASSERT_NE(*held.Put(preview("a")), nullptr);
    f.now += 59;
    EXPECT_TRUE(found(held, "a"));
    auto taken = *held.Take("a", 1);
    ASSERT_NE(taken, nullptr);
    f.now += 1;
    // Restore succeeds but does not restart the lifetime: 59 + 1 seconds after Put the preview
    // reaches its 60 and is gone.
    ASSERT_TRUE(held.Restore(*taken));  // expired while it was out
    EXPECT_FALSE(found(held, "a"));
    EXPECT_EQ(*held.size(), 0u);
}

TEST(ImportPreviews, TheOldestGivesWayToTheCaps) {
    Fixture f;
    auto few = f.held({.maxCount = 2});
    for (const char* id : {"a", "b", "c"}) {
        ASSERT_NE(*few.Put(preview(id)), nullptr);
        // Moving the clock between puts gives each preview its own time, so which one is oldest is
        // never a tie.
        f.now += 1;
    }
    EXPECT_FALSE(found(few, "a"));
    EXPECT_TRUE(found(few, "b"));
    EXPECT_TRUE(found(few, "c"));

    // A second fixture keeps the previews left from the count test out of the byte total.
    Fixture g;
    auto small = g.held({.maxBytes = 100});
    for (const char* id : {"a", "b"}) {
        ASSERT_NE(*small.Put(preview(id)), nullptr);
        g.now += 1;
    }
    // The total would be 105 against a cap of 100; dropping "a" alone brings it to 95, so "b" must
    // stay.
    ASSERT_NE(*small.Put(preview("big", 1, 85)), nullptr);  // 10 + 85 fit, 10 + 10 + 85 do not
    EXPECT_FALSE(found(small, "a"));
    EXPECT_TRUE(found(small, "b"));
    EXPECT_EQ(*small.Put(preview("huge", 1, 101)), nullptr);  // alone over the cap: refused
    EXPECT_TRUE(found(small, "b"));                           // and nothing made way for it
    EXPECT_TRUE(found(small, "big"));
}

}  // namespace
}  // namespace kavaro::usecase
