// The stand-in host's script folder holds a few small scripts so that the
// module's tool catalogue reads real script headers from a real folder.
//
#feature-id    BatchFrameList : Batch Processing > Batch Frame List
#feature-info  Lists the open image windows with their file paths.

function main() {
  var windows = ImageWindow.windows;
  for (var i = 0; i < windows.length; ++i)
    console.writeln(windows[i].mainView.id + ": " + windows[i].filePath);
}

main();
