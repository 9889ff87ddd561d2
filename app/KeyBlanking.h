// Window texts shown on the terminal with the API key blanked out: a
// provider may quote the key it refused in its error, and the window shows
// that error in its transcript and status lines.
#pragma once
#include <string>

#include <pcl/String.h>

#include "module/QuorvelSettings.h"

// The text with the settings' key and the QVL_DEBUG_OAI_KEY key replaced by
// "[API key]".
std::string WithoutKeys(pcl::String text, const pcl::QuorvelSettings& settings);
