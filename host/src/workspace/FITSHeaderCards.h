// The cards of the FITS image the reader opens, as the window keeps them:
// those of the image's own header (a tile-compressed image's, not those of
// the table that stores it), with the cards it inherits from an empty
// primary header.
#pragma once
#include <pcl/FITSHeaderKeyword.h>
#include <pcl/String.h>

#include <fitsio.h>

namespace host::detail {

// Error "FITS file <path>: <cfitsio's text> (status N)".
[[noreturn]] void ThrowFITS(const pcl::String& path, int status);

// The cards of the current HDU in order, END left out.
pcl::FITSKeywordArray ReadImageCards(fitsfile* f, const pcl::String& path);

// An extension's cards followed by those of the primary header it inherits
// (the FITS INHERIT convention): every primary card whose keyword the
// extension does not have, except the cards that describe the primary HDU
// itself and commentary; nothing when the extension says INHERIT = F.
pcl::FITSKeywordArray WithInheritedCards(const pcl::FITSKeywordArray& own, const pcl::FITSKeywordArray& primary);

} // namespace host::detail
