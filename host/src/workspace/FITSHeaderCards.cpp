#include "FITSHeaderCards.h"

#include <pcl/Exception.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace host::detail {

using namespace pcl;

namespace {

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// A stem followed by an index: "TTYPE1", "ZNAXIS2".
bool IsIndexed(const std::string& name, std::initializer_list<const char*> stems) {
  for (const char* stem : stems) {
    size_t n = std::strlen(stem);
    if (name.size() > n && name.compare(0, n, stem) == 0 &&
        name.find_first_not_of("0123456789", n) == std::string::npos)
      return true;
  }
  return false;
}

// A card of the world coordinates of an array's axes ("CTYPE1", "CD1_2",
// "PV2_1", "A_3_0"). A primary HDU without data has no axes for them.
bool IsCoordinateCard(const std::string& name) {
  if (IsOneOf(name, {"WCSAXES", "LONPOLE", "LATPOLE", "A_ORDER", "B_ORDER", "AP_ORDER", "BP_ORDER"}) ||
      IsIndexed(name, {"CTYPE", "CRVAL", "CRPIX", "CDELT", "CROTA", "CUNIT", "CRDER", "CSYER"}))
    return true;
  for (const char* stem : {"CD", "PC", "PV", "PS", "A_", "B_", "AP_", "BP_"}) {
    size_t n = std::strlen(stem);
    if (name.size() > n + 2 && name.compare(0, n, stem) == 0 &&
        name.find_first_not_of("0123456789_", n) == std::string::npos && name.find('_', n + 1) != std::string::npos)
      return true;
  }
  return false;
}

// Cards of a header text of 80-character records, up to END.
FITSKeywordArray ParseCards(const std::string& header, const String& path) {
  FITSKeywordArray list;
  for (size_t at = 0; at + 80 <= header.size(); at += 80) {
    char card[FLEN_CARD] = {0}, name[FLEN_KEYWORD] = {0}, value[FLEN_VALUE] = {0}, comment[FLEN_COMMENT] = {0};
    header.copy(card, 80, at);
    int length = 0, status = 0;
    if (fits_get_keyname(card, name, &length, &status) != 0 || fits_parse_value(card, value, comment, &status) != 0)
      ThrowFITS(path, status);
    if (std::strcmp(name, "END") == 0) break;
    list.Add(FITSHeaderKeyword(name, value, comment));
  }
  return list;
}

using HeaderCall = int (*)(fitsfile*, int, char**, int, char**, int*, int*);

bool HeaderText(fitsfile* f, HeaderCall call, std::string& header, int& status) {
  char* text = nullptr;
  int count = 0;
  status = 0;
  call(f, 0, nullptr, 0, &text, &count, &status);
  if (status == 0) header = text;
  // A failed conversion may leave its text allocated.
  int freeStatus = 0;
  if (text != nullptr) fits_free_memory(text, &freeStatus);
  if (status != 0) fits_clear_errmsg();
  return status == 0;
}

const FITSHeaderKeyword* Find(const FITSKeywordArray& cards, const char* name) {
  for (const FITSHeaderKeyword& k : cards)
    if (k.name == name) return &k;
  return nullptr;
}

// The image header a tile-compressed image's table header describes: the
// image's structural cards from their Z counterparts, in the order a header
// needs them, then every card that is neither the table's nor part of the
// compression, with the image's checksums under their own names.
FITSKeywordArray ImageHeaderOfTable(const FITSKeywordArray& table) {
  FITSKeywordArray image;
  auto copyAs = [&](const char* name, const char* from, const char* fallback, const char* comment) {
    const FITSHeaderKeyword* k = Find(table, from);
    if (k != nullptr)
      image.Add(FITSHeaderKeyword(name, k->value, k->comment));
    else if (fallback != nullptr)
      image.Add(FITSHeaderKeyword(name, fallback, comment));
  };
  const bool primary = Find(table, "ZSIMPLE") != nullptr;
  if (primary)
    copyAs("SIMPLE", "ZSIMPLE", nullptr, nullptr);
  else
    copyAs("XTENSION", "ZTENSION", "'IMAGE   '", "");
  copyAs("BITPIX", "ZBITPIX", nullptr, nullptr);
  copyAs("NAXIS", "ZNAXIS", nullptr, nullptr);
  for (int n = 1; n <= 999; ++n) {
    IsoString axis = IsoString::Format("ZNAXIS%d", n);
    if (Find(table, axis.c_str()) == nullptr) break;
    copyAs(IsoString::Format("NAXIS%d", n).c_str(), axis.c_str(), nullptr, nullptr);
  }
  copyAs("PCOUNT", "ZPCOUNT", nullptr, nullptr);
  copyAs("GCOUNT", "ZGCOUNT", nullptr, nullptr);
  copyAs("EXTEND", "ZEXTEND", nullptr, nullptr);
  for (const FITSHeaderKeyword& k : table) {
    const std::string name = k.name.Std();
    if (name == "ZHECKSUM" || name == "ZDATASUM") {
      image.Add(FITSHeaderKeyword(name == "ZHECKSUM" ? "CHECKSUM" : "DATASUM", k.value, k.comment));
      continue;
    }
    if (IsOneOf(name, {"XTENSION", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "PCOUNT", "GCOUNT", "TFIELDS", "THEAP",
                       "CHECKSUM", "DATASUM", "ZIMAGE", "ZCMPTYPE", "ZBITPIX", "ZNAXIS", "ZMASKCMP", "ZSIMPLE",
                       "ZTENSION", "ZEXTEND", "ZBLOCKED", "ZPCOUNT", "ZGCOUNT", "ZQUANTIZ", "ZDITHER0", "ZBLANK",
                       "ZSCALE", "ZZERO"}) ||
        IsIndexed(name, {"TTYPE", "TFORM", "TUNIT", "TNULL", "TSCAL", "TZERO", "TDIM", "TDISP", "ZNAXIS", "ZTILE",
                         "ZNAME", "ZVAL"}))
      continue;
    image.Add(k);
  }
  return image;
}

} // namespace

[[noreturn]] void ThrowFITS(const String& path, int status) {
  char text[FLEN_STATUS] = {0};
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  throw Error("FITS file " + path + ": " + String(text) + String::Format(" (status %d)", status));
}

FITSKeywordArray ReadImageCards(fitsfile* f, const String& path) {
  std::string header;
  int status = 0;
  if (HeaderText(f, fits_convert_hdr2str, header, status)) return ParseCards(header, path);
  // cfitsio rebuilds a compressed image's header in the order of the table's
  // Z cards, and refuses it when ZTENSION comes after ZBITPIX ("1st key not
  // SIMPLE or XTENSION"), though it reads such an image's pixels. The image
  // header then comes from the table's own cards.
  int tableStatus = 0, compressed = fits_is_compressed_image(f, &tableStatus);
  if (!compressed || !HeaderText(f, fits_hdr2str, header, tableStatus)) ThrowFITS(path, status);
  return ImageHeaderOfTable(ParseCards(header, path));
}

FITSKeywordArray WithInheritedCards(const FITSKeywordArray& own, const FITSKeywordArray& primary) {
  if (const FITSHeaderKeyword* inherit = Find(own, "INHERIT"))
    if (inherit->StripValueDelimiters().Trimmed() == "F") return own;
  FITSKeywordArray merged = own;
  for (const FITSHeaderKeyword& k : primary) {
    const std::string name = k.name.Std();
    // Not inherited: the primary HDU's own structure, data description,
    // checksums and identity, coordinates of axes it does not have, and
    // commentary (COMMENT, HISTORY, blank names), which stays with the header
    // that wrote it, so boilerplate and history are not repeated.
    if (name.empty() ||
        IsOneOf(name, {"SIMPLE", "BITPIX", "NAXIS", "EXTEND", "XTENSION", "PCOUNT", "GCOUNT", "BZERO", "BSCALE",
                       "BLANK", "BUNIT", "DATAMIN", "DATAMAX", "CHECKSUM", "DATASUM", "INHERIT", "EXTNAME", "EXTVER",
                       "EXTLEVEL", "COMMENT", "HISTORY", "END"}) ||
        IsIndexed(name, {"NAXIS"}) || IsCoordinateCard(name))
      continue;
    if (Find(own, name.c_str()) == nullptr) merged.Add(k);
  }
  return merged;
}

} // namespace host::detail
