// Collectors of the allow-listed FITS keywords and of the acquisition
// summary (IntegrationMetadata) with the single-subframe / master-light
// frame tests. Neither fails a snapshot: every error ends the collector
// quietly and keeps the lines already written. GUI thread.
#pragma once
#include <pcl/FITSHeaderKeyword.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "context/ContextBuilder.h"

namespace pcl {

// A keyword value as the snapshot shows it: trimmed, widened byte for byte,
// then one enclosing pair of single quotes and after it one pair of double
// quotes removed (each followed by a trim). Numbers stay as written.
String NormalizeFitsValue(const IsoString& value);

// One fits.<NAME> line per allow-listed keyword (OBJECT, OBJNAME, FILTER,
// FILTNAM, EXPTIME, OFFSET, XBINNING, YBINNING, CCD-TEMP, TEMPERAT, TELESCOP,
// INSTRUME, IMAGETYP, BAYERPAT, RA, DEC, in that order): the first keyword
// of that exact name whose normalised value is not empty.
void CollectFITSKeywords(ContextBuilder& builder, const ImageWindow& window);

// Normalised value of the first keyword with exactly this name (even when it
// is empty); empty when there is none. Never throws.
String ExtractFitsValueForDerivations(const FITSKeywordArray& keywords, const char* name);

// integration.* lines from IntegrationMetadata over the view's properties and
// the window's keywords, then at most one of integration.is_subframe /
// integration.is_master_light, setting the matching flag to true (flags may
// be null; they are never set to false here).
void CollectIntegrationMetadata(ContextBuilder& builder, const ImageWindow& window, const View& view,
                                bool* isSubframe, bool* isMasterLight);

} // namespace pcl
