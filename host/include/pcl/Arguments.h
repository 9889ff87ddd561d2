// Command-line arguments of a process as the host parses them.
//
// A token that begins with '-' is parametric; its identifier is the token
// without that first hyphen ("--interface" has the identifier "-interface"):
//   -id          literal
//   -id+ / -id-  switch (on / off)
//   -id=number   numeric
//   -id=text     string (enclosing double quotes are removed)
// An identifier is made of letters, digits, '_' and '-' and holds at least
// one character that is not a hyphen. Any other token is non-parametric: an
// item list whose items depend on the item mode.
#pragma once
#include <pcl/StringList.h>

namespace pcl {

namespace ArgumentItemMode {
enum value_type {
  NoItems = 0, // a non-parametric argument is an error
  AsFiles = 1, // file paths; patterns match files
  AsViews = 2, // view ids; patterns match the ids of open views and previews
  AsIs = 3,    // the token itself, never expanded
};
} // namespace ArgumentItemMode

namespace ArgumentOption {
enum mask_type : unsigned {
  AllowWildcards = 0x01, // '*' and '?' in an item expand to what they match
  NoPreviews = 0x02,     // view patterns match main views only
};
} // namespace ArgumentOption

class Argument {
public:
  enum class Kind { ItemList, Literal, Switch, Numeric, String };

  Kind Type() const { return kind_; }
  bool IsItemList() const { return kind_ == Kind::ItemList; }
  bool IsNonParametric() const { return IsItemList(); }
  bool IsLiteral() const { return kind_ == Kind::Literal; }
  bool IsSwitch() const { return kind_ == Kind::Switch; }
  bool IsNumeric() const { return kind_ == Kind::Numeric; }
  bool IsString() const { return kind_ == Kind::String; }

  // The argument as written.
  const pcl::String& Token() const { return token_; }
  // Parametric arguments only; empty for item lists.
  const pcl::String& Id() const { return id_; }
  bool SwitchState() const { return switchState_; }
  double NumericValue() const { return numericValue_; }
  const pcl::String& StringValue() const { return stringValue_; }
  // Item lists only; empty when a pattern matched nothing.
  const StringList& Items() const { return items_; }

private:
  friend Array<Argument> ExtractArguments(const StringList&, int, unsigned);

  Kind kind_ = Kind::Literal;
  pcl::String token_;
  pcl::String id_;
  bool switchState_ = false;
  double numericValue_ = 0;
  pcl::String stringValue_;
  StringList items_;
};

using ArgumentList = Array<Argument>;

// Parses every token in order. Throws Error for a malformed parametric
// argument ("Invalid argument syntax: <token>") and, in NoItems mode, for a
// non-parametric one ("Non-parametric arguments are not allowed: <token>").
// View patterns read the workspace: GUI thread.
ArgumentList ExtractArguments(const StringList& arguments, int itemMode = ArgumentItemMode::NoItems,
                              unsigned options = 0);

// True when `text` matches `pattern`, where '*' stands for any run of code
// units and '?' for exactly one; case-sensitive. Linear in the product of the
// lengths at worst.
bool WildcardMatch(const pcl::String& pattern, const pcl::String& text);

} // namespace pcl
