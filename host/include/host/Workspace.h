// Control surface of the stand-in workspace, for tests and the host program:
// open images and FITS files as windows, set the state a user would set in
// the host's GUI (active window, selection, displayed channel, mask flags,
// ICC profile, ...), close windows. GUI thread only.
//
// Focus changes are announced as the host announces them, through
// ImageFocused (host/ImageNotifications.h): a window opened, a window made
// active, the window that becomes active when the active one closes or is
// iconised, and a window restored from its icon. CloseAllWindows is silent.
#pragma once
#include <pcl/ImageWindow.h>
#include <pcl/Variant.h>
#include <pcl/View.h>

namespace host {

// Opens the image as a new window at the end of the host's window order and
// makes it active. The id must be a valid identifier (letters, digits, '_',
// not starting with a digit; Error otherwise); a taken id gets "_1", "_2"...
// An empty id gives "Image01", "Image02", ...
pcl::ImageWindow OpenImageWindow(const pcl::ImageVariant& image, const pcl::IsoString& id = pcl::IsoString(),
                                 const pcl::String& filePath = pcl::String());

// Reads a FITS file through cfitsio and opens it as a window: the first HDU
// holding an image (an empty primary HDU is passed over; tile-compressed
// images are read as images). Samples are in the host's [0, 1]: 8/16/32-bit
// integers, signed or unsigned, -> 8/16/32-bit unsigned images (a signed
// type's range mapped onto the unsigned one); scaled integers and -32 ->
// 32-bit float, 64-bit integers and -64 -> 64-bit float, mapped to [0, 1]
// from their finite extremes when they leave it (64-bit integers from their
// type's range); a console warning names each mapping (docs/workspace-stand-in.md).
// NAXIS3 gives the channels (3 or more: RGB, the rest alpha). Rows are stored
// bottom-up (FITS row 1 is the bottom row). Every card of that HDU's header is
// kept in order, values as stored (a compressed image's cards are those of
// the image it holds), then the cards an extension inherits from a primary
// header without data.
// The id defaults to the file name made into an identifier. Error with
// cfitsio's message on failure, and for an empty file, a folder, a file
// without an image, an image above 2^31 samples or 4 GiB in memory, or a
// header describing more data than the file holds.
pcl::ImageWindow OpenFITSWindow(const pcl::String& path, const pcl::IsoString& id = pcl::IsoString());
// Reads the image (its samples mapped as above) and its header cards without
// opening a window.
pcl::ImageVariant ReadFITSImage(const pcl::String& path, pcl::FITSKeywordArray& keywords);
// Writes the image (8/16/32-bit unsigned, 32/64-bit float) with the given
// cards after the structural ones (cards named SIMPLE, BITPIX, NAXIS*,
// EXTEND, BZERO, BSCALE or END are skipped; values are written as given).
// Error on failure or for complex images.
void WriteFITSFile(const pcl::String& path, const pcl::ImageVariant& image, const pcl::FITSKeywordArray& keywords);

void SetActiveWindow(const pcl::ImageWindow& window);
// Closes the window: it leaves the window list and its views become null. A
// window that used it as a mask still names it as its mask (a window without
// main view) while anything holds the closed window. Closing the active window makes the
// last open window active.
void CloseWindow(const pcl::ImageWindow& window);
void CloseAllWindows();

void SetIconic(const pcl::ImageWindow& window, bool iconic);
void SetFilePath(const pcl::ImageWindow& window, const pcl::String& path);
void SetModifyCount(const pcl::ImageWindow& window, pcl::size_type count);
// A selection rectangle as the user drew it (corners kept as given).
void SetSelection(const pcl::ImageWindow& window, const pcl::Rect& rect);
void ClearSelection(const pcl::ImageWindow& window);
void SetCurrentChannel(const pcl::ImageWindow& window, int channel);
// Sets the mask and its three flags in one call.
void SetMask(const pcl::ImageWindow& window, const pcl::ImageWindow& mask, bool enabled, bool inverted, bool visible);
void SetICCProfile(const pcl::ImageWindow& window, const pcl::ByteArray& profile);
// A minimal ICC v2 profile whose 'desc' tag holds the description.
pcl::ByteArray MakeICCProfile(const pcl::IsoString& description);

} // namespace host
