// The stand-in host's script folder holds a few small scripts so that the
// module's tool catalogue reads real script headers from a real folder.
//
#feature-id    ImageSizeReport : Analysis > Image Size Report
#feature-info  Writes the dimensions of the active image to the console.

function main() {
  var window = ImageWindow.activeWindow;
  if (window.isNull)
    return;
  var image = window.mainView.image;
  console.writeln(image.width + " x " + image.height + " pixels, " + image.numberOfChannels + " channels");
}

main();
