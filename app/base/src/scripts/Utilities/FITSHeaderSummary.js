// The stand-in host's script folder holds a few small scripts so that the
// module's tool catalogue reads real script headers from a real folder.
//
#feature-id    FITSHeaderSummary : Utilities > FITS Header Summary
#feature-info  Writes the FITS keywords of the active image to the console.

function main() {
  var window = ImageWindow.activeWindow;
  if (window.isNull)
    return;
  var keywords = window.keywords;
  for (var i = 0; i < keywords.length; ++i)
    console.writeln(keywords[i].name + " = " + keywords[i].value);
}

main();
