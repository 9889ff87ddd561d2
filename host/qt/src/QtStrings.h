// Text between the host's UTF-16 strings and Qt's (both UTF-16: no
// conversion, only a copy).
#pragma once
#include <QString>

#include <pcl/String.h>

namespace host::qt {

inline QString ToQString(const pcl::String& s) {
  return QString(reinterpret_cast<const QChar*>(s.Begin()), qsizetype(s.Length()));
}

inline pcl::String ToPclString(const QString& s) {
  return pcl::String(reinterpret_cast<const char16_t*>(s.utf16()), pcl::size_type(s.size()));
}

} // namespace host::qt
