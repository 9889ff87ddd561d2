// The file dialogs of the stand-in take scripted answers in order and record
// what they showed; an unscripted dialog is cancelled.
#include <gtest/gtest.h>

#include <host/FileDialogs.h>
#include <pcl/FileDialog.h>

using namespace pcl;

namespace {

// Scripted answers, any handler and the record of shown dialogs are cleared before and after each
// test, so nothing leaks between tests.
struct FileDialogs : ::testing::Test {
  void SetUp() override { host::ClearFileDialogs(); }
  void TearDown() override { host::ClearFileDialogs(); }
};

} // namespace

TEST_F(FileDialogs, AnswersAreTakenInOrderByEitherKind) {
  // Answers are consumed one per Execute, whether the dialog is an open dialog or a save dialog.
  host::ScriptFileDialogAnswers({host::ChooseFile("/tmp/a.jpg"), host::CancelFileDialog(), host::ChooseFile("/tmp/out.md")});
  OpenFileDialog open;
  open.SetCaption("Load");
  open.LoadImageFilters();
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), String("/tmp/a.jpg"));
  EXPECT_FALSE(open.Execute());
  // A cancelled dialog also clears the file name from the previous answer.
  EXPECT_TRUE(open.FileName().IsEmpty());
  SaveFileDialog save;
  save.SetCaption("Export");
  save.AddFilter(FileFilter("Markdown", StringList(std::vector<String>{".md"})));
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), String("/tmp/out.md"));
  // The script is used up at this point.
  EXPECT_FALSE(save.Execute());  // nothing scripted: cancelled

  std::vector<host::ShownFileDialog> shown = host::ShownFileDialogs();
  // Every Execute is recorded, cancelled ones included, which makes four.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_FALSE(shown[0].save);
  EXPECT_EQ(shown[0].caption, String("Load"));
  ASSERT_FALSE(shown[0].filters.IsEmpty());
  // LoadImageFilters puts image extensions such as .jpg and .png into the first filter.
  EXPECT_TRUE(shown[0].filters[0].Extensions().Contains(String(".jpg")));
  EXPECT_TRUE(shown[0].filters[0].Extensions().Contains(String(".png")));
  EXPECT_TRUE(shown[2].save);
  // A save dialog records that it would ask before overwriting.
  EXPECT_TRUE(shown[2].overwritePrompt);
  EXPECT_EQ(shown[2].filters[0].Description(), String("Markdown"));
  EXPECT_FALSE(shown[3].answer.accepted);
}

TEST_F(FileDialogs, MultipleSelectionsAndAHandlerThatAsks) {
  host::FileDialogAnswer two;
  two.accepted = true;
  two.paths = StringList(std::vector<String>{"/a.jpg", "/b.jpg"});
  host::ScriptFileDialogAnswers({two, two});
  OpenFileDialog single;
  ASSERT_TRUE(single.Execute());
  // Without multiple selections enabled, only one of the two scripted paths is kept.
  EXPECT_EQ(single.FileNames().Length(), 1u);
  OpenFileDialog many;
  many.EnableMultipleSelections();
  ASSERT_TRUE(many.Execute());
  EXPECT_EQ(many.FileNames().Length(), 2u);

  // Both scripted answers are used up, so this handler answers. It builds its answer from the
  // shown dialog's caption.
  host::SetFileDialogHandler([](const host::ShownFileDialog& d) { return host::ChooseFile("/picked" + d.caption); });
  OpenFileDialog asked;
  asked.SetCaption("X");
  EXPECT_TRUE(asked.Execute());
  EXPECT_EQ(asked.FileName(), String("/pickedX"));
  // Removed so the handler cannot answer later dialogs.
  host::SetFileDialogHandler(nullptr);

  host::FileDialogAnswer empty;
  empty.accepted = true;  // accepted without a path counts as cancelled
  host::ScriptFileDialogAnswers({empty});
  // The scripted answer is accepted but has no paths, so Execute returns false.
  EXPECT_FALSE(asked.Execute());
}
