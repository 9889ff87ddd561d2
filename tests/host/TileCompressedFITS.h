// Tile-compressed FITS files for the reader tests, written by cfitsio (the
// byte-by-byte fixture writer does not compress): cfitsio stores the image,
// Rice-compressed, in a binary-table extension after an empty primary HDU.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qvltest {

// An unsigned 16-bit image whose FITS pixel (x, row), both 0-based with row
// 0 at the bottom, is value(x, row); the header gets OBJECT = `object`.
void WriteTileCompressedUInt16(const std::string& path, int width, int height,
                               const std::function<uint16_t(int x, int row)>& value, const char* object);

// Rewrites the table header of a file written by WriteTileCompressedUInt16
// for an image extension, as other writers do: ZSIMPLE gives way to a
// ZTENSION card, placed after the card named `after` ("ZIMAGE" where cfitsio
// puts it, "ZNAXIS2" after the image's axes).
void UseZTensionAfter(const std::string& path, const char* after);

} // namespace qvltest
