/*
 * Checks the import of a user's file, from the page's accept text to the bytes kept for the page.
 * The first tests call the accept parser and the bounded reader directly with tables of cases. The
 * fixture then runs the whole exchange on a fake platform: pick_import_file opens a dialog, the
 * test answers it with a path, and settle must run before results are read. The outcome shows in
 * the scripts sent to a view and in the picked_file state.
 */
#include "frame/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fake/app_fixture.h"

namespace orvane {
namespace {

using fake::TempDir;
using fake::TestApp;

// Entries are trimmed and lowercased, keep their order and may repeat. One that does not fit is
// skipped, and the default list stands in when none is left: ".12345" with five characters passes,
// ".abcdef" with six does not.
TEST(AcceptExtensions, OfferedInOrderOrTheDefaults) {
  struct Case {
    const char* accept;
    std::vector<std::string> offered;
  };
  for (const Case& c : std::vector<Case>{
           {".xlsx,.csv", {"xlsx", "csv"}},
           {".XLSX, .Xls", {"xlsx", "xls"}},
           {" .csv ,\t.csv", {"csv", "csv"}},
           {"text/csv,.ods", {"ods"}},
           {".abcdef,.a-b,.tar.gz,xlsx,.,image/*", {"xlsx", "xls", "csv"}},
           {".x1,.12345", {"x1", "12345"}},
           {"", {"xlsx", "xls", "csv"}},
           {".\xE2\x84\xAA"
            "ml",
            {"kml"}},                                       // the Kelvin sign's lower case is "k"
           {".\xC3\xA9t\xC3\xA9", {"xlsx", "xls", "csv"}},  // not ASCII
       }) {
    EXPECT_EQ(import_extensions(c.accept), c.offered) << c.accept;
  }
}

// Each call consumes items up to the next usable one, so "text/csv" is passed over. The spelling
// "Csv" survives here, which leaves lowercasing to import_extensions. Calls after the end keep
// returning nothing.
TEST(AcceptExtensions, OneItemAtATime) {
  AcceptItems items{"text/csv, .Csv ,.ods"};
  EXPECT_EQ(accept_extension(items), "Csv");
  EXPECT_EQ(accept_extension(items), "ods");
  EXPECT_EQ(accept_extension(items), std::nullopt);
  EXPECT_EQ(accept_extension(items), std::nullopt);
}

// The stream is a temporary, so the file is flushed and closed before the path is returned and can
// be read at once.
std::string write(const std::filesystem::path& p, std::size_t size) {
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  return p.string();
}

TEST(ImportRead, OnlyRegularFilesUpToTheLimit) {
  TempDir dir;
  // A small limit passed by hand keeps the files tiny. The limit itself is still accepted: 64
  // bytes pass and 65 are too large.
  constexpr std::size_t kLimit = 64;
  std::string fifo = (dir.path / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  using S = ImportRead::Status;
  struct Case {
    std::string path;
    S status;
    std::size_t size;
  };
  for (const Case& c : std::vector<Case>{
           {write(dir.path / "at", kLimit), S::kOk, kLimit},
           {write(dir.path / "over", kLimit + 1), S::kTooLarge, 0},
           {write(dir.path / "empty", 0), S::kOk, 0},
           {fifo, S::kUnreadable, 0},  // would block a plain read for ever
           {"/dev/zero", S::kUnreadable, 0},
           {dir.path.string(), S::kUnreadable, 0},
           {(dir.path / "missing").string(), S::kUnreadable, 0},
       }) {
    ImportRead r = read_import_file(c.path, kLimit);
    EXPECT_EQ(r.status, c.status) << c.path;
    // A refused file must leave no partial bytes behind, hence size 0 for each failing case.
    EXPECT_EQ(r.bytes.size(), c.size) << c.path;
  }
}

// Leaves out the limit argument, so this pins the default to kImportLimit on both sides of the
// boundary.
TEST(ImportRead, TheRealLimitIsTwentyMebibytes) {
  TempDir dir;
  EXPECT_EQ(read_import_file(write(dir.path / "a", kImportLimit)).status, ImportRead::Status::kOk);
  EXPECT_EQ(read_import_file(write(dir.path / "b", kImportLimit + 1)).status,
            ImportRead::Status::kTooLarge);
}

// The main window with the content view and the given further views.
void open_views(fake::FakePlatform& platform, std::initializer_list<const char*> labels) {
  WindowSpec main;
  main.label = "main";
  platform.create_window(main);
  for (const char* label : labels) {
    ViewBuilder view;
    view.label = label;
    // The builder is moved away here, which is why each round makes a new one.
    platform.add_child_view("main", std::move(view), {}, {});
  }
}

class Import : public ::testing::Test {
 protected:
  TestApp t;
  TempDir dir;

  void SetUp() override {
    open_views(t.platform, {"content", "sp-1"});
    // Stands in for a page report. Of ".CSV, text/csv" just "csv" is an extension, and "lang"
    // picks the language of the dialog title.
    t.state.shared_state.set(
        Json{{"lang", "en"}, {"acts", {{"accept", ".CSV, text/csv"}, {"import", "Import"}}}});
  }

  std::vector<std::string> evals(const std::string& view) { return t.platform.view(view)->evals; }
  // The view the kept file is for, and its bytes.
  std::pair<std::string, std::string> kept() {
    // Nothing kept reads as two empty strings. A kept empty file still differs by its view label.
    std::optional<PickedFile> f = t.state.picked_file.get();
    return f ? std::pair(f->view_label, f->bytes) : std::pair<std::string, std::string>();
  }
};

TEST_F(Import, TheDialogOffersThePageTypesAndThePickedFileReachesThePage) {
  pick_import_file(t.app);
  EXPECT_EQ(t.platform.ops().back(), "pick_file main \"Accepted files\" csv");
  // The lone E9 byte is invalid UTF-8 and must reach the page as U+FFFD, while the valid C3 A9
  // pair stays. The quote and the backslash must be escaped, or they would break the script's
  // string literal.
  std::string name = "r\xE9sum\xC3\xA9 \"q\"\\.csv";  // a Latin-1 byte, a quote, a backslash
  ASSERT_TRUE(t.platform.answer_file_dialog(write(dir.path / name, 5)));
  t.platform.settle();
  EXPECT_EQ(evals("content"),
            std::vector<std::string>{"window.__ovPicked&&__ovPicked(\"r\xEF\xBF\xBDsum\xC3\xA9 "
                                     "\\\"q\\\"\\\\.csv\")"});
  EXPECT_EQ(kept(), (std::pair<std::string, std::string>("content", "xxxxx")));
}

TEST_F(Import, ThePickedFileGoesToTheViewThatAskedAfterASpaceSwitch) {
  pick_import_file(t.app);
  // The switch happens while the dialog is open, so the target view has to be fixed when the
  // dialog is asked for, not when it is answered.
  t.state.active_view.set("sp-1");
  ASSERT_TRUE(t.platform.answer_file_dialog(write(dir.path / "a.csv", 3)));
  t.platform.settle();
  EXPECT_EQ(evals("sp-1"), std::vector<std::string>{});
  EXPECT_EQ(evals("content").size(), 1u);
  EXPECT_EQ(kept(), (std::pair<std::string, std::string>("content", "xxx")));
}

TEST_F(Import, TooLargeUnreadableCancelledOrOrphanedAnswersKeepNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
    bool close_view;
    std::vector<std::string> evals;
  };
  std::string big = write(dir.path / "big.csv", kImportLimit + 1);
  for (const Case& c : std::vector<Case>{
           {"too large", big, false, {"window.__ovToast&&__ovToast('big')"}},
           {"unreadable", (dir.path / "missing.csv").string(), false, {}},
           {"cancelled", std::nullopt, false, {}},
           {"asking view closed", write(dir.path / "a.csv", 3), true, {}},
       }) {
    // A fresh app per case starts with no scripts and no kept file, and the view closed in one
    // case cannot affect another. From the fixture just the directory is used.
    TestApp app;
    open_views(app.platform, {"content"});
    pick_import_file(app.app);
    if (c.close_view) app.platform.close_view("content");
    ASSERT_TRUE(app.platform.answer_file_dialog(c.path)) << c.name;
    app.platform.settle();
    // A closed view has no script list to compare, so that case rests on the kept file alone.
    if (!c.close_view) {
      EXPECT_EQ(app.platform.view("content")->evals, c.evals) << c.name;
    }
    EXPECT_FALSE(app.state.picked_file.get()) << c.name;
  }
}

TEST_F(Import, DefaultTypesAndFrenchNameWithoutPageReport) {
  // Drops both "lang" and "acts" set by SetUp, so the title falls back to French and the types to
  // the default list.
  t.state.shared_state.set(Json::object());
  pick_import_file(t.app);
  EXPECT_EQ(t.platform.ops().back(), "pick_file main \"Fichiers accept\xC3\xA9s\" xlsx,xls,csv");
}

}  // namespace
}  // namespace orvane
