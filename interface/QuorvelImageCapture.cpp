// Images for the provider: the on-screen rendering of a view or an image file
// the user picks, scaled to a longest-side cap, encoded as JPEG and Base64,
// with a small thumbnail for the transcript and a content hash. Encoding
// works in memory: no picture of the user's is ever written to a file.
#include <cmath>
#include <string_view>

#include <pcl/Bitmap.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/FileDialog.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "interface/QuorvelInterface.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelHash.h"

namespace pcl {

namespace {

constexpr uint32 kThumbnailPixels = 320;
constexpr uint32 kUnsetVisionPixels = 1024;
// Image files beyond these sizes are refused before they are decoded: a
// decoded picture takes three bytes per pixel.
constexpr uint64 kMaxFileImagePixels = 100ull * 1000 * 1000;
constexpr int kMaxFileImageSide = 32768;

IsoString Base64(const ByteArray& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  IsoString out;
  out.Reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32 v = (uint32(bytes[i]) << 16) | (uint32(bytes[i + 1]) << 8) | bytes[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i < bytes.size()) {
    uint32 v = uint32(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32(bytes[i + 1]) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Rounds to the nearest integer, halves to even, and never below 1.
int ScaledSide(int side, double s) { return std::max(1, int(std::nearbyint(side * s))); }

// A copy whose longest side is at most `cap` (0: unscaled), smoothly scaled.
Bitmap ScaledBitmapToMaxPixels(const Bitmap& bitmap, uint32 cap) {
  int longest = std::max(bitmap.Width(), bitmap.Height());
  if (cap == 0 || cap >= uint32(longest)) return bitmap;
  double s = double(cap) / double(longest);
  return bitmap.ScaledToSize(ScaledSide(bitmap.Width(), s), ScaledSide(bitmap.Height(), s), true);
}

bool EncodeBitmapToJpegData(const Bitmap& bitmap, ByteArray& data, String& error) {
  data.Clear();
  try {
    data = bitmap.EncodeJPEG();
  } catch (const Error& x) {
    data.Clear();
    error = "Image encoding error: " + x.Message();
    return false;
  }
  if (data.empty()) {
    error = "Encoded image data is empty.";
    return false;
  }
  return true;
}

// Shows `view` in its window while alive when the window shows another view,
// so that a preview is captured as itself; restores the previous view.
class ShownViewScope {
public:
  ShownViewScope(const ImageWindow& window, const View& view) : window_(window) {
    View shown = window.CurrentView();
    if (shown != view) {
      window.SelectView(view);
      previous_ = shown;
    }
  }
  ~ShownViewScope() {
    if (previous_.IsNull()) return;
    try {
      window_.SelectView(previous_);
    } catch (const Error&) {
      // The previous view went away meanwhile: nothing to restore.
    }
  }

private:
  ImageWindow window_;
  View previous_;
};

} // namespace

bool QuorvelInterface::EncodeImageForAttachment(const Bitmap& bitmap, uint32 maxPixels, VisualAttachment& image,
                                                String& error) {
  Bitmap scaled, thumbnail;
  try {
    scaled = ScaledBitmapToMaxPixels(bitmap, maxPixels);
  } catch (const Error& x) {
    error = "Image encoding error: " + x.Message();
    return false;
  }
  ByteArray jpeg;
  if (!EncodeBitmapToJpegData(scaled, jpeg, error)) return false;

  // The thumbnail is optional: without it the transcript shows the full image.
  ByteArray thumbnailJpeg;
  String ignored;
  try {
    thumbnail = ScaledBitmapToMaxPixels(scaled, kThumbnailPixels);
    EncodeBitmapToJpegData(thumbnail, thumbnailJpeg, ignored);
  } catch (const Error&) {
    thumbnailJpeg.Clear();
  }

  image.widthPx = uint32(scaled.Width());
  image.heightPx = uint32(scaled.Height());
  image.maxPixels = maxPixels;
  image.jpegBase64 = Base64(jpeg);
  // A failed thumbnail must not leave an earlier image's thumbnail behind.
  image.thumbnailJpegBase64 = thumbnailJpeg.empty() ? IsoString() : Base64(thumbnailJpeg);
  image.contentHash = QuorvelFNV1a64(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
  return true;
}

bool QuorvelInterface::CaptureImageAttachment(const String& viewId, uint32 maxPixels, VisualAttachment& image,
                                              String& error) {
  image = VisualAttachment();
  if (viewId.IsEmpty()) {
    error = "No image selected to attach.";
    return false;
  }
  try {
    View view = View::ViewById(viewId.ToIsoString());
    if (view.IsNull()) {
      error = "Selected view is unavailable.";
      return false;
    }
    ImageWindow window = view.Window();
    if (window.IsNull()) {
      error = "Image window for the selected view is unavailable.";
      return false;
    }
    UILog("Capturing image attachment for view '" + viewId + "'...");

    Bitmap bitmap;
    {
      ShownViewScope shown(window, view);
      Rect viewport = window.VisibleViewportRect();
      if (viewport.Width() == 0 || viewport.Height() == 0) {
        error = "Visible viewport is empty.";
        return false;
      }
      bitmap = window.ViewportBitmap(viewport);
    }
    if (bitmap.IsNull() || bitmap.Width() < 1 || bitmap.Height() < 1) {
      error = "Captured bitmap is empty.";
      return false;
    }
    if (!EncodeImageForAttachment(bitmap, maxPixels, image, error)) return false;
  } catch (const Error& x) {
    image = VisualAttachment();
    error = "Image capture error: " + x.Message();
    return false;
  }
  image.viewId = viewId;
  return true;
}

bool QuorvelInterface::LoadImageFromFile(VisualAttachment& image, String& error) {
  image = VisualAttachment();
  OpenFileDialog dialog;
  dialog.SetCaption("Quorvel - Load Screenshot");
  dialog.LoadImageFilters();
  if (!dialog.Execute()) return false;

  String path = dialog.FileName();
  if (path.IsEmpty() || !File::Exists(path)) {
    error = "Selected file does not exist.";
    return false;
  }
  Bitmap bitmap;
  try {
    // The header's size is checked first, so that an absurd image is never decoded.
    int width = 0, height = 0;
    Bitmap::ReadImageFileSize(path, width, height);
    if (width > kMaxFileImageSide || height > kMaxFileImageSide ||
        uint64(width) * uint64(height) > kMaxFileImagePixels) {
      error = String::Format("Image is too large to load: %d x %d pixels (the limit is %d pixels per side and "
                             "100 megapixels).",
                             width, height, kMaxFileImageSide);
      return false;
    }
    bitmap = Bitmap::FromFile(path);
  } catch (const Error& x) {
    error = "Failed to load image: " + x.Message();
    return false;
  }
  if (bitmap.IsNull() || bitmap.Width() < 1 || bitmap.Height() < 1) {
    error = "Unable to load image from file.";
    return false;
  }
  uint32 cap = settings.enableVision ? settings.visionMaxPixels : kUnsetVisionPixels;
  if (!EncodeImageForAttachment(bitmap, cap, image, error)) return false;
  image.viewId = "screenshot";
  return true;
}

} // namespace pcl
