// Shared helpers for tests that need image windows: a fixture that starts
// and ends every test with an empty workspace and no armed faults, images
// filled from a formula, FITS WCS keyword sets and the FITS fixture files.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include <pcl/FITSHeaderKeyword.h>
#include <pcl/ImageVariant.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include <host/Faults.h>
#include <host/Workspace.h>

namespace qvltest {

// Empty workspace and no faults before and after each test.
class WorkspaceTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// An image of the given type whose sample (x, y, c) is f(x, y, c).
template <class Img>
pcl::ImageVariant MakeImage(int width, int height, int channels, pcl::ColorSpace cs,
                            const std::function<typename Img::sample(int, int, int)>& f) {
  Img img(width, height, channels, cs);
  for (int c = 0; c < channels; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) img(x, y, c) = f(x, y, c);
  return pcl::ImageVariant(std::move(img));
}

// A greyscale 32-bit float image with every sample set to `value`.
pcl::ImageVariant ConstantImage(int width, int height, float value);

// Opens `image` as a window with the given id (and file path).
pcl::ImageWindow OpenWindow(const pcl::ImageVariant& image, const char* id, const char* filePath = "");

// A gnomonic solution centred on the image (CRPIX at its centre) with the
// given scale in arc seconds per pixel and CROTA2-style rotation; mirrored
// when `flipped`. Cards are written as a FITS header would hold them.
pcl::FITSKeywordArray TanKeywords(double ra, double dec, double arcsecPerPixel, double rotationDeg, int width,
                                  int height, bool flipped = false);

// Path of a file under tests/fixtures/fits.
pcl::String FitsFixture(const char* name);

// A fresh folder under the system temp folder, removed whole at destruction.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  const pcl::String& Path() const { return path_; }
  pcl::String File(const char* name) const { return path_ + "/" + name; }

private:
  pcl::String path_;
};

} // namespace qvltest
