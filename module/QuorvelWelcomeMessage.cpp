/*
 * Converts the built-in UTF-8 welcome Markdown resource into a host string.
 */
#include "module/QuorvelWelcomeMessage.h"

#include <QuorvelResources.h>

namespace pcl {

String LoadWelcomeMessage() { return String::UTF8ToUTF16(pcl::resources::welcome_message_md); }

} // namespace pcl
