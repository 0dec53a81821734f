// Files in the uploads directory: never overwritten, named by us alone.
#include "usecase/uploads.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kavaro::usecase {
namespace {
namespace fs = std::filesystem;

// The process id keeps parallel runs apart, but tests within one process share the path, so
// leftovers are cleared first. Callers remove the parent, which is the directory named here.
fs::path tempDir() {
    auto dir = fs::temp_directory_path() / ("kavaro-uploads-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir / "uploads";  // created by the store
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Uploads, ANameClashDrawsAgainAndNeverOverwrites) {
    const auto dir = tempDir();
    int draws = 0;
    // The first two draws give the taken name.
    auto draw = [&] { return ++draws <= 3 ? std::string("img_1_0001.png") : "img_1_0002.png"; };
    auto first = storeNewFile(dir, draw, "first");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->name, "img_1_0001.png");
    EXPECT_EQ(first->url, "/uploads/img_1_0001.png");
    auto second = storeNewFile(dir, draw, "second");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->name, "img_1_0002.png");
    // One draw served the first file. The second file took three: two gave the taken name and the
    // next a free one.
    EXPECT_EQ(draws, 4);
    EXPECT_EQ(slurp(dir / "img_1_0001.png"), "first");
    EXPECT_EQ(slurp(dir / "img_1_0002.png"), "second");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "img_1_0002.png").c_str(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // This draw never yields a free name, so the store has to give up with an error instead of
    // drawing forever.
    auto stuck = storeNewFile(
        dir, [] { return std::string("img_1_0001.png"); }, "x");
    ASSERT_FALSE(stuck.has_value());
    EXPECT_EQ(stuck.error().step, StoreError::Create);
    fs::remove_all(dir.parent_path());
}

TEST(Uploads, NamesAndExtensions) {
    EXPECT_TRUE(RE2::FullMatch(uploadName(".png"), R"(img_\d{10}_\d{4}\.png)"));
    EXPECT_TRUE(RE2::FullMatch(pictureName(".jpeg"), R"(docx_\d{19}_\d{4}\.jpeg)"));
    // The last extension decides, in lower case, and an empty optional means refused. A dot before
    // a slash belongs to the directory, so dir.png/photo has no extension.
    struct Case {
        std::string name;
        std::optional<std::string> ext;
    } cases[] = {{"photo.PNG", ".png"}, {"a.b.JpEg", ".jpeg"}, {"x.svg", ".svg"},
                 {"x.webp", ".webp"},   {"x.gif", ".gif"},     {"x.jpg", ".jpg"},
                 {"photo.bmp", {}},     {"photo", {}},         {"dir.png/photo", {}},
                 {"a.png\\x", {}},      {".png.exe", {}}};
    for (const auto& c : cases) EXPECT_EQ(imageExtension(c.name), c.ext) << c.name;
}

TEST(Uploads, ARefusedImportTakesItsPicturesAway) {
    const auto dir = tempDir();
    uploadsPictureStore store(dir);
    auto a = store.Save(".png", "A");
    auto b = store.Save(".gif", "B");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->starts_with("/uploads/docx_"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    store.RemoveAll();
    // Counting throws if the directory is gone, so RemoveAll must delete the pictures but leave
    // the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
    fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace kavaro::usecase
