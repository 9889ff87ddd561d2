/*
 * Turns a window's FITS header and its view's properties into snapshot lines. CollectFITSKeywords
 * copies the allow-listed keywords under fits.<NAME>, after NormalizeFitsValue strips one layer of
 * quotes. CollectIntegrationMetadata builds IntegrationMetadata from the properties and the
 * keywords, writes its defined members as integration.* lines, and then runs frame tests on the
 * window's file name and IMAGETYP. Both collectors catch every exception, so the lines emitted
 * before a failure stay in the builder.
 */
#include "context/ContextFITSCollectors.h"

#include <pcl/File.h>
#include <pcl/IntegrationMetadata.h>

#include "context/QuorvelPrivacy.h"

namespace pcl {

namespace {

// Only these header keywords reach the provider through the fits.* lines.
const char* const kFitsAllowList[] = {"OBJECT",   "OBJNAME",  "FILTER",   "FILTNAM",  "EXPTIME", "OFFSET",
                                      "XBINNING", "YBINNING", "CCD-TEMP", "TEMPERAT", "TELESCOP", "INSTRUME",
                                      "IMAGETYP", "BAYERPAT", "RA",       "DEC"};

// The quotes are stripped only when both ends are the quote character and the text is at least two
// units long. "'M 42 '" becomes "M 42", while a lone "'" is returned unchanged.
String Unwrap(const String& text, char16_t quote) {
  if (text.Length() >= 2 && text[0] == quote && text[text.Length() - 1] == quote)
    return text.Substring(1, text.Length() - 2).Trimmed();
  return text;
}

// Accepts a base that ends in "_" followed by three or four ASCII digits. "Light_001" and
// "Light_0001" pass; "Light_01", "Light_12345" and "Light_" fail.
bool IsFrameNumberBase(const String& base) {
  size_type underscore = base.FindLast(u'_');
  if (base.IsEmpty() || underscore == String::notFound || underscore + 1 >= base.Length()) return false;
  String digits = base.Substring(underscore + 1);
  if (digits.Length() != 3 && digits.Length() != 4) return false;
  for (char16_t c : digits)
    if (c < u'0' || c > u'9') return false;
  return true;
}

void EmitText(ContextBuilder& builder, const char* key, const ConsistentlyDefined<String>& member) {
  // An undefined or empty member writes nothing here, whereas Emit with a String would still write
  // "key: ".
  if (member.IsDefined() && !member().IsEmpty()) builder.Emit(key, member());
}

void EmitNumber(ContextBuilder& builder, const char* key, const ConsistentlyDefined<double>& member, int decimals) {
  if (member.IsDefined()) builder.Emit(key, member(), decimals);
}

void RunFrameTests(ContextBuilder& builder, const ImageWindow& window, const FITSKeywordArray& keywords,
                   bool* isSubframe, bool* isMasterLight) {
  if (window.IsNull()) return;
  String fileName = QuorvelPrivacy::ExtractFileName(window.FilePath());
  // Without a file name there is nothing to test, so neither flag is touched.
  if (fileName.IsEmpty()) return;
  String extension = File::ExtractExtension(fileName).Lowercase();

  String imageType;
  // Only the first IMAGETYP is read. Its quotes and blanks are removed after lowercasing, so
  // "'Light Frame'" becomes "lightframe".
  for (const FITSHeaderKeyword& k : keywords)
    if (k.name == "IMAGETYP") {
      String lowered = String(k.value.Trimmed()).Lowercase();
      for (char16_t c : lowered)
        if (c != u'\'' && c != u'"' && c != u' ') imageType += c;
      break;
    }
  String lowerName = String(fileName.ToIsoString().Trimmed()).Lowercase();

  // Light needs IMAGETYP, but master can also come from the words "master", "integration" or
  // "stack" in the file name.
  bool light = !imageType.IsEmpty() && (imageType.Has(String(u"light")) || imageType.Has(String(u"science")));
  bool master = imageType.Has(String(u"master")) || lowerName.Has(String(u"master")) ||
                lowerName.Has(String(u"integration")) || lowerName.Has(String(u"stack"));
  // The lowered extension is compared with a leading dot, so ".FITS" matches and ".xisf" does not.
  bool fits = extension == ".fit" || extension == ".fits";
  String base = File::ExtractName(fileName);
  // Any dotted part left in the name is cut off as well, so only the text before the last dot is
  // tested for a frame number.
  size_type dot = base.FindLast(u'.');
  if (dot != String::notFound) base = base.Left(dot);

  // The subframe case excludes master and returns, so at most one flag is set. For example,
  // "Light_001.fits" with IMAGETYP 'Light Frame' is a subframe.
  if (IsFrameNumberBase(base) && light && fits && !master) {
    builder.Emit("integration.is_subframe", true);
    if (isSubframe) *isSubframe = true;
    return;
  }
  // For example, "MasterLight_Ha.xisf" with IMAGETYP 'Master Light' is a master light, because
  // "masterlight" contains "light".
  if (light && master) {
    builder.Emit("integration.is_master_light", true);
    if (isMasterLight) *isMasterLight = true;
  }
}

} // namespace

String NormalizeFitsValue(const IsoString& value) {
  String text(value.Trimmed());
  // Single quotes come off first, so "'\"x\"'" ends as x, while "\"'x'\"" keeps its inner single
  // quotes.
  text = Unwrap(text, u'\'');
  return Unwrap(text, u'"');
}

void CollectFITSKeywords(ContextBuilder& builder, const ImageWindow& window) {
  if (window.IsNull()) return;
  try {
    FITSKeywordArray keywords = window.Keywords();
    if (keywords.IsEmpty()) return;
    // The allow list drives the outer loop, so the output follows the list's order, not the
    // header's. The break keeps the first non-empty occurrence, and a duplicate with an empty
    // value is passed over for a later one.
    for (const char* name : kFitsAllowList)
      for (const FITSHeaderKeyword& k : keywords) {
        if (k.name != name) continue;
        String value = NormalizeFitsValue(k.value);
        if (value.IsEmpty()) continue;
        builder.Emit(IsoString::Format("fits.%s", name), value);
        break;
      }
  } catch (...) {
  }
}

// Unlike the collector, this returns the first match even when its normalised value is empty.
String ExtractFitsValueForDerivations(const FITSKeywordArray& keywords, const char* name) {
  for (const FITSHeaderKeyword& k : keywords)
    if (k.name == name) return NormalizeFitsValue(k.value);
  return String();
}

void CollectIntegrationMetadata(ContextBuilder& builder, const ImageWindow& window, const View& view,
                                bool* isSubframe, bool* isMasterLight) {
  if (view.IsNull()) return;
  try {
    PropertyArray properties = view.Properties();
    FITSKeywordArray keywords = window.IsNull() ? FITSKeywordArray() : window.Keywords();
    // When both sources are empty, no metadata is built and the flags are left untouched.
    if (properties.IsEmpty() && keywords.IsEmpty()) return;
    IntegrationMetadata metadata(properties, keywords, false);
    EmitText(builder, "integration.telescope", metadata.telescopeName);
    EmitNumber(builder, "integration.focal_length_mm", metadata.focalLength, 1);
    EmitNumber(builder, "integration.aperture_mm", metadata.aperture, 2);
    EmitText(builder, "integration.camera", metadata.instrumentName);
    EmitNumber(builder, "integration.pixel_size_um", metadata.xPixSize, 2);
    EmitNumber(builder, "integration.gain", metadata.cameraGain, 2);
    EmitNumber(builder, "integration.sensor_temp_c", metadata.sensorTemp, 1);
    // Zero decimals rounds the exposure, so 180.4 is written as "180".
    EmitNumber(builder, "integration.exposure_s", metadata.expTime, 0);
    EmitText(builder, "integration.target", metadata.objectName);
    EmitText(builder, "integration.filter", metadata.filterName);
    EmitText(builder, "integration.observer", metadata.observer);
    // Its own catch means a throw in the frame tests ends only those tests, after all the
    // integration.* lines are already written.
    try {
      RunFrameTests(builder, window, keywords, isSubframe, isMasterLight);
    } catch (...) {
    }
  } catch (...) {
  }
}

} // namespace pcl
