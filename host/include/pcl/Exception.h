// Host error family. Deliberately not derived from std::exception, so that
// host errors, standard exceptions and anything else are three separate catches.
#pragma once
#include <pcl/String.h>

namespace pcl {

class Exception {
public:
  virtual ~Exception() = default;
  virtual String Message() const { return String(); }
  virtual String ExceptionClass() const { return "Exception"; }
  // "<class>: <message>", or the message alone when the class adds nothing.
  virtual String FormatInfo() const;
};

class Error : public Exception {
public:
  Error() = default;
  explicit Error(const String& message) : message_(message) {}
  explicit Error(const char* message) : message_(String::UTF8ToUTF16(message)) {}
  String Message() const override { return message_; }
  String ExceptionClass() const override { return "Error"; }

private:
  String message_;
};

} // namespace pcl
