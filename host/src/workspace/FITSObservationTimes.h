// Observation start and end from FITS keywords. DATE-OBS / DATE-END may hold
// the date and time together, or only the date with the time of day in a
// keyword of its own (TIME-OBS, UTC-OBS or UT for the start, TIME-END for the
// end), as many archives and older instruments write them. Dates may also
// be in the form "DD/MM/YY" of headers written before 2000 (years 19YY),
// and a time of day may have a one-digit hour ("9:55:10.57"). A date
// without a time of day states no instant and gives nothing.
#pragma once
#include <pcl/FITSHeaderKeyword.h>
#include <pcl/TimePoint.h>

namespace pcl::detail {

bool FITSObservationStart(const FITSKeywordArray& keywords, TimePoint& t);
bool FITSObservationEnd(const FITSKeywordArray& keywords, TimePoint& t);

} // namespace pcl::detail
