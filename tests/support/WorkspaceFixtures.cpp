#include "WorkspaceFixtures.h"

#include <pcl/File.h>

#include <cmath>

namespace qvltest {

using namespace pcl;

void WorkspaceTest::SetUp() {
  host::ClearFaults();
  host::CloseAllWindows();
}

void WorkspaceTest::TearDown() {
  host::ClearFaults();
  host::CloseAllWindows();
}

ImageVariant ConstantImage(int width, int height, float value) {
  FImage img(width, height);
  img.Fill(value);
  return ImageVariant(std::move(img));
}

ImageWindow OpenWindow(const ImageVariant& image, const char* id, const char* filePath) {
  return host::OpenImageWindow(image, id, String(filePath));
}

FITSKeywordArray TanKeywords(double ra, double dec, double arcsecPerPixel, double rotationDeg, int width, int height,
                             bool flipped) {
  double s = arcsecPerPixel / 3600;
  double t = rotationDeg * M_PI / 180;
  double cdelt1 = flipped ? s : -s, cdelt2 = s;
  auto num = [](double v) { return IsoString::Format("%.15g", v); };
  return FITSKeywordArray{
      {"CTYPE1", "'RA---TAN'"},
      {"CTYPE2", "'DEC--TAN'"},
      {"CRPIX1", num(width / 2.0 + 0.5)},
      {"CRPIX2", num(height / 2.0 + 0.5)},
      {"CRVAL1", num(ra)},
      {"CRVAL2", num(dec)},
      {"CD1_1", num(cdelt1 * std::cos(t))},
      {"CD1_2", num(-cdelt2 * std::sin(t))},
      {"CD2_1", num(cdelt1 * std::sin(t))},
      {"CD2_2", num(cdelt2 * std::cos(t))},
  };
}

String FitsFixture(const char* name) { return String(QVL_SOURCE_DIR "/tests/fixtures/fits/") + name; }

TempFolder::TempFolder() {
  path_ = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-ws-");
  File::CreateDirectory(path_);
}

TempFolder::~TempFolder() {
  try {
    for (const String& f : File::Find(path_)) File::Remove(f);
    File::RemoveDirectory(path_);
  } catch (...) {
  }
}

} // namespace qvltest
