// FITS data reach the module in the host's working range [0, 1]: integer
// data mapped from their type's range, real data from their own finite
// extremes when those leave [0, 1]. The module's statistics lines, its
// histogram and the window's picture must agree on that.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <host/ConsoleControl.h>
#include <pcl/FITSHeaderKeyword.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/CollectorTestSupport.h"
#include "context/ContextStatisticsCollectors.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using qvltest::LinesWithPrefix;

using FITSSampleRange = qvltest::WorkspaceTest;

constexpr int kWidth = 24, kHeight = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Physical value (BZERO / BSCALE applied) of FITS pixel (x, row), row 0 at the bottom.
using Values = std::function<double(int x, int row)>;

// A kWidth x kHeight image of the given BITPIX written by cfitsio: BZERO and
// BSCALE as cards when not 0 and 1 (cfitsio stores the physical values
// through them), DATAMIN / DATAMAX with the extremes, tile-compressed on
// request (signed 16-bit data only).
void WriteFITS(const std::string& path, int bitpix, double bzero, double bscale, const Values& value,
               bool compressed = false) {
  std::vector<double> pixels;
  for (int row = 0; row < kHeight; ++row)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(value(x, row));
  double min = kInf, max = -kInf;
  for (double v : pixels)
    if (std::isfinite(v)) min = std::min(min, v), max = std::max(max, v);
  fitsfile* f = nullptr;
  int status = 0;
  long axes[2] = {kWidth, kHeight};
  fits_create_diskfile(&f, path.c_str(), &status);
  if (compressed) fits_set_compression_type(f, RICE_1, &status);
  fits_create_img(f, bitpix, 2, axes, &status);
  if (bzero != 0) fits_update_key(f, TDOUBLE, "BZERO", &bzero, nullptr, &status);
  if (bscale != 1) fits_update_key(f, TDOUBLE, "BSCALE", &bscale, nullptr, &status);
  fits_update_key(f, TDOUBLE, "DATAMIN", &min, nullptr, &status);
  fits_update_key(f, TDOUBLE, "DATAMAX", &max, nullptr, &status);
  // The data are written through the new BZERO / BSCALE (uncompressed files only).
  if (!compressed) fits_set_hdustruc(f, &status);
  if (compressed) {
    // cfitsio compresses rows of the image's own type only (16-bit here).
    std::vector<short> integers(pixels.begin(), pixels.end());
    fits_write_img(f, TSHORT, 1, LONGLONG(integers.size()), integers.data(), &status);
  } else {
    fits_write_img(f, TDOUBLE, 1, LONGLONG(pixels.size()), pixels.data(), &status);
  }
  int closeStatus = 0;
  if (f) fits_close_file(f, &closeStatus);
  if (status != 0 || closeStatus != 0)
    throw std::runtime_error("cfitsio could not write " + path + ": status " +
                             std::to_string(status ? status : closeStatus));
}

double Normalized(const ImageVariant& image, int x, int y) {
  return image.Dispatch([&](const auto& img) -> double {
    using P = typename std::decay_t<decltype(img)>::pixel_traits;
    if constexpr (P::IsComplexSample)
      return kNaN;
    else
      return P::ToNormalized(img(x, y));
  });
}

// What the window showed of a physical value before samples were mapped at
// load: the value through the range, as one of 65536 levels, to 8 bits.
int ShownLevel(double v, double low, double high) {
  double level = (v - low) * (65535 / (high - low));
  int l = !(level > 0) ? 0 : level >= 65535 ? 65535 : int(level + 0.5);
  return int(std::lround(l / 65535.0 * 255));
}

double LineNumber(const std::vector<std::string>& lines) {
  if (lines.size() != 1) return kNaN;
  return std::stod(lines[0].substr(lines[0].find(": ") + 2));
}

std::vector<unsigned long long> Bins(const std::vector<std::string>& lines) {
  std::vector<unsigned long long> bins;
  if (lines.size() != 1) return bins;
  std::istringstream in(lines[0].substr(lines[0].find(": ") + 2));
  for (std::string count; std::getline(in, count, ',');) bins.push_back(std::stoull(count));
  return bins;
}

std::vector<std::string> Warnings() {
  std::vector<std::string> out;
  for (const host::ConsoleLine& line : host::ConsoleLines())
    if (line.kind == host::ConsoleKind::Warning) out.push_back(line.text.ToStdString());
  return out;
}

struct Case {
  const char* file;
  int bitpix;
  double bzero, bscale;
  Values value;
  int bits;  // of the loaded image
  bool isFloat;
  double low, high;  // the values mapped to 0 and 1
  const char* note;  // the console warning, nullptr for none
  bool compressed = false;
};

// A sky background ramp with one bright star at (20, 9).
Values Sky(double base, double stepX, double stepRow, double star) {
  return [=](int x, int row) { return x == 20 && row == 9 ? star : base + stepX * x + stepRow * row; };
}

std::vector<Case> Cases() {
  return {
      // A survey plate: signed 16-bit, no BZERO, 2989..20136 through -32768..32767.
      {"plate.fits", 16, 0, 1, Sky(2989, 41, 29, 20136), 16, false, -32768, 32767,
       "plate.fits: samples rescaled from [-32768, 32767] to [0, 1]"},
      {"plate_rice.fits", 16, 0, 1, Sky(2989, 41, 29, 20136), 16, false, -32768, 32767,
       "plate_rice.fits: samples rescaled from [-32768, 32767] to [0, 1]", true},
      // Unsigned 16-bit (BZERO 32768) and 8-bit data: their own type's range, values as stored.
      {"camera.fits", 16, 32768, 1, Sky(1200, 97, 53, 65535), 16, false, 0, 65535, nullptr},
      {"mono8.fits", 8, 0, 1, Sky(20, 3, 5, 255), 8, false, 0, 255, nullptr},
      // 32-bit integers with BSCALE are real data: 29.89..201.36 from their extremes.
      {"scaled32.fits", 32, 0, 0.01, Sky(29.89, 0.41, 0.29, 201.36), 64, true, 29.89, 201.36,
       "scaled32.fits: samples rescaled from [29.89, 201.36] to [0, 1]"},
      // Signed 32- and 8-bit data through their types' ranges.
      {"signed32.fits", 32, 0, 1, Sky(-100000, 7000, 3000, 2000000000), 32, false, -2147483648.0, 2147483647.0,
       "signed32.fits: samples rescaled from [-2147483648, 2147483647] to [0, 1]"},
      {"signed8.fits", 8, -128, 1, Sky(-100, 2, 3, 127), 8, false, -128, 127,
       "signed8.fits: samples rescaled from [-128, 127] to [0, 1]"},
      // Real data in detector units: 0..49019.
      {"adu.fits", -32, 0, 1, [](int x, int row) { return x == 0 && row == 0 ? 0 : Sky(3000, 150, 90, 49019)(x, row); },
       32, true, 0, 49019, "adu.fits: samples rescaled from [0, 49019] to [0, 1]"},
      // Real data in [0, 1] keep their values.
      {"flat.fits", -32, 0, 1, [](int x, int row) { return 0.25 + x / 64.0 + row / 128.0; }, 32, true, 0, 1, nullptr},
      // NaN and infinite samples are no extremes and stay as they are.
      {"holes.fits", -64, 0, 1,
       [](int x, int row) {
         return row == 0 && x < 3 ? (x == 0 ? kNaN : x == 1 ? kInf : -kInf) : Sky(-50, 13, 7, 9000)(x, row);
       },
       64, true, -50 + 7, 9000, "holes.fits: samples rescaled from [-43, 9000] to [0, 1]"},
      // A constant beyond 1 has no width to map from: it becomes 1 (shown white).
      {"level.fits", -32, 0, 1, [](int, int) { return 5000; }, 32, true, 0, 5000,
       "level.fits: samples rescaled from [0, 5000] to [0, 1]"},
  };
}

TEST_F(FITSSampleRange, SamplesStatisticsHistogramAndPictureAgreeOnTheHostRange) {
  qvltest::TempFolder temp;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.file);
    const String path = temp.File(c.file);
    WriteFITS(path.ToStdString(), c.bitpix, c.bzero, c.bscale, c.value, c.compressed);
    host::ClearConsole();
    ImageWindow w = host::OpenFITSWindow(path);
    ImageVariant image = w.MainView().Image();

    // The sample type of the file's data; the cards as stored.
    EXPECT_EQ(image.BitsPerSample(), c.bits);
    EXPECT_EQ(image.IsFloatSample(), c.isFloat);
    auto card = [&](const char* name) {
      for (const FITSHeaderKeyword& k : w.Keywords())
        if (k.name == name) return std::stod(k.value.Std());
      return kNaN;
    };
    EXPECT_EQ(card("BITPIX"), c.bitpix);
    if (c.bscale != 1) {
      EXPECT_DOUBLE_EQ(card("BSCALE"), c.bscale);
    }
    double physicalMin = kInf;
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x)
        if (std::isfinite(c.value(x, row))) physicalMin = std::min(physicalMin, c.value(x, row));
    EXPECT_NEAR(card("DATAMIN"), physicalMin, 1e-9 * (1 + std::abs(physicalMin)));

    // Every sample mapped from the range; non-finite ones kept.
    std::vector<double> finite;
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x) {
        const double v = c.value(x, row), loaded = Normalized(image, x, kHeight - 1 - row);
        if (std::isnan(v)) {
          EXPECT_TRUE(std::isnan(loaded)) << x << "," << row;
        } else if (std::isinf(v)) {
          EXPECT_EQ(loaded, v) << x << "," << row;
        } else {
          const double expected = (v - c.low) / (c.high - c.low);
          ASSERT_NEAR(loaded, expected, 1e-6) << x << "," << row;
          finite.push_back(expected);
        }
      }

    // Said once, with the range.
    EXPECT_EQ(Warnings(), c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});

    // The module's lines: the median and the fraction near 1 of the mapped
    // values, the histogram spread as they are.
    ContextBuilder b;
    CollectImageStatistics(b, w.MainView());
    std::vector<double> sorted = finite;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    EXPECT_NEAR(LineNumber(LinesWithPrefix(b, "statistics.median")), median, 1.5e-4);
    const double nearOne = double(std::count_if(finite.begin(), finite.end(), [](double v) { return v >= 0.99; })) / n;
    EXPECT_NEAR(LineNumber(LinesWithPrefix(b, "statistics.near_one_fraction")), nearOne, 1e-6);
    std::vector<unsigned long long> bins = Bins(LinesWithPrefix(b, "statistics.histogram_bins_32.0"));
    ASSERT_EQ(bins.size(), 32u);
    unsigned long long sum = 0;
    for (unsigned long long count : bins) sum += count;
    EXPECT_EQ(sum, n);
    const auto top = std::count_if(finite.begin(), finite.end(), [](double v) { return v >= 31 / 32.0; });
    EXPECT_EQ(bins[31], static_cast<unsigned long long>(top));
    if (sorted.front() != sorted.back()) {
      EXPECT_GE(std::count_if(bins.begin(), bins.end(), [](unsigned long long k) { return k != 0; }), 2);
    }

    // The picture is what the window showed before the samples were mapped.
    Bitmap picture = w.ViewportBitmap(w.VisibleViewportRect());
    ASSERT_EQ(picture.Width(), kWidth);
    ASSERT_EQ(picture.Height(), kHeight);
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(int((picture.Pixel(x, kHeight - 1 - row) >> 16) & 0xFF), ShownLevel(c.value(x, row), c.low, c.high))
            << x << "," << row;
    host::CloseWindow(w);
  }
}

TEST_F(FITSSampleRange, ReadingWithoutAWindowMapsTheSameWay) {
  qvltest::TempFolder temp;
  host::ClearConsole();
  WriteFITS(temp.File("adu.fits").ToStdString(), -32, 0, 1, Sky(100, 10, 20, 40100));
  FITSKeywordArray cards;
  ImageVariant read = host::ReadFITSImage(temp.File("adu.fits"), cards);
  ImageVariant shown = host::OpenFITSWindow(temp.File("adu.fits")).MainView().Image();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(Normalized(read, x, y), Normalized(shown, x, y)) << x << "," << y;
  EXPECT_EQ(Normalized(read, 20, kHeight - 1 - 9), 1.0);
  EXPECT_EQ(Normalized(read, 0, kHeight - 1), 0.0);
  // Each load says so.
  EXPECT_EQ(Warnings().size(), 2u);
}

TEST_F(FITSSampleRange, AConsoleThatFailsDoesNotStopTheFileFromOpening) {
  qvltest::TempFolder temp;
  WriteFITS(temp.File("plate.fits").ToStdString(), 16, 0, 1, Sky(2989, 41, 29, 20136));
  host::SetConsoleThrows(1);
  ImageWindow w = host::OpenFITSWindow(temp.File("plate.fits"));
  host::SetConsoleThrows(0);
  EXPECT_EQ(w.MainView().Image().BitsPerSample(), 16);
}

} // namespace
