/*
 * Measures text as its length times a shared per-character width, e.g. 5 characters at width 7
 * give 35 pixels.
 */
#include <pcl/Font.h>

#include "GuiSettings.h"

namespace pcl {

Font::Font() : face_("DejaVu Sans"), pointSize_(9.0) {}

Font::Font(const String& face, double pointSize) : face_(face), pointSize_(pointSize) {}

int Font::Width(const String& text) const { return int(text.Length()) * host::gui::FontCharWidth(); }

int Font::Height() const { return 14; }

} // namespace pcl
