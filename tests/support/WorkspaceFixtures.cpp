#include "WorkspaceFixtures.h"

#include <pcl/File.h>

#include <cmath>
#include <filesystem>
#include <system_error>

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

namespace {

// Removes the file or folder with everything below it, links not followed;
// whatever cannot be removed is left.
void RemoveTree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A test may have taken the owner's rights on a folder inside; give them
  // back so that its entries can be removed. Links are not followed.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

} // namespace

TempFolder::TempFolder() {
  path_ = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-ws-");
  File::CreateDirectory(path_);
}

TempFolder::~TempFolder() { RemoveTree(path_.ToUTF8().Std()); }

} // namespace qvltest
