/*
 * Writes Rice-compressed unsigned 16-bit FITS test images with cfitsio, and can rewrite such a
 * file's compressed-table header to carry a ZTENSION card. Each function passes one status through
 * every cfitsio call, and cfitsio routines do nothing once status is nonzero, so the first failure
 * is the one reported. The file is closed with a separate status so that it still closes after an
 * earlier failure.
 */
#include "TileCompressedFITS.h"

#include <fitsio.h>

#include <stdexcept>
#include <vector>

namespace qvltest {

void WriteTileCompressedUInt16(const std::string& path, int width, int height,
                               const std::function<uint16_t(int x, int row)>& value, const char* object) {
  // Pixels are stored row after row with x varying fastest, the order fits_write_img expects
  // starting from row 0.
  std::vector<uint16_t> pixels;
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) pixels.push_back(value(x, row));
  fitsfile* f = nullptr;
  int status = 0;
  long axes[2] = {width, height};
  char objectKey[] = "OBJECT";
  fits_create_diskfile(&f, path.c_str(), &status);
  fits_set_compression_type(f, RICE_1, &status);
  fits_create_img(f, USHORT_IMG, 2, axes, &status);
  fits_update_key(f, TSTRING, objectKey, const_cast<char*>(object), nullptr, &status);
  // cfitsio's first-element index is 1-based, so 1 means the whole image from its first pixel.
  fits_write_img(f, TUSHORT, 1, LONGLONG(pixels.size()), pixels.data(), &status);
  int closeStatus = 0;
  if (f) fits_close_file(f, &closeStatus);
  if (status != 0 || closeStatus != 0) throw std::runtime_error("cfitsio could not write " + path);
}

void UseZTensionAfter(const std::string& path, const char* after) {
  fitsfile* f = nullptr;
  int status = 0, type = 0, count = 0, next = 0;
  char card[] = "ZTENSION= 'IMAGE   '           / image extension";
  char value[FLEN_CARD] = {0};
  fits_open_diskfile(&f, path.c_str(), READWRITE, &status);
  // HDU 2 is the binary table that holds the compressed image, after the empty primary HDU.
  fits_movabs_hdu(f, 2, &type, &status);
  fits_delete_key(f, "ZSIMPLE", &status);
  fits_read_card(f, after, value, &status);
  // Reading the `after` card leaves the header position just past it, so `next` is where the
  // inserted card goes.
  fits_get_hdrpos(f, &count, &next, &status);  // the card after `after`
  fits_insert_record(f, next, card, &status);
  int closeStatus = 0;
  if (f) fits_close_file(f, &closeStatus);
  if (status != 0 || closeStatus != 0) throw std::runtime_error("cfitsio could not rewrite " + path);
}

} // namespace qvltest
