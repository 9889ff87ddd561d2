// The Markdown welcome text that opens an empty conversation.
#pragma once
#include <pcl/String.h>

namespace pcl {

// The built-in welcome text. Pure, any thread.
String LoadWelcomeMessage();

} // namespace pcl
