// The host's modal dialogs as Qt dialogs: message boxes, and the open and
// save file dialogs (installed as the file-dialog handler of
// host/FileDialogs.h while a person answers them).
#pragma once
#include <deque>

#include <host/FileDialogs.h>
#include <pcl/MessageBox.h>

namespace host::qt {

// Shows the box and returns the button pressed (pcl::StdButton). With
// `automatic`, the box is shown and then answered by pressing the first of
// `answers` (taken from the queue), else its default button.
int ExecuteMessageBox(const pcl::MessageBox& box, bool automatic, std::deque<int>& answers);

// Asks a person for a file.
FileDialogAnswer AskForFile(const ShownFileDialog& dialog);

} // namespace host::qt
