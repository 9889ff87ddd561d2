// One message of the conversation history, handed by the window to the chat
// worker. The role is "user" or "korrin" (the assistant); the message builder
// skips any other role.
#pragma once
#include <pcl/String.h>

namespace pcl {

struct ChatMessage {
  String role;
  String content;
};

} // namespace pcl
