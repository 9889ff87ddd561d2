#include "module/QuorvelFormattingTemplate.h"

#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <QuorvelResources.h>

#include "module/QuorvelConfigDirectory.h"

namespace pcl {

String QuorvelFormattingTemplateFilePath() { return QuorvelConfigDirectory() + "/formatting-template.txt"; }

String GetDefaultRichFormattingTemplate() { return String::UTF8ToUTF16(pcl::resources::rich_formatting_template_md); }

bool LooksLikeLegacyDefaultRichFormattingTemplate(const String& text) {
  return text.Has("## 12. Rich UI & Styling Guidelines") && text.Has("You have access to a rich HTML interface.") &&
         text.Has("The Action callout should appear at the end of the message") && text.Has("### 12.6 Tool Links") &&
         !text.Has("Use only Quorvel's supported Markdown subset.");
}

String LoadRichFormattingTemplate() {
  const String path = QuorvelFormattingTemplateFilePath();
  if (!File::Exists(path)) {
    const String text = GetDefaultRichFormattingTemplate();
    try {
      QuorvelWriteConfigTextFile(path, text);
      Console().NoteLn("Quorvel: Created default formatting template at: " + path);
    } catch (...) {
      Console().WarningLn("Quorvel: Could not write default formatting template to disk.");
    }
    return text;
  }
  String text = QuorvelReadConfigTextFile(path);
  if (LooksLikeLegacyDefaultRichFormattingTemplate(text)) {
    text = GetDefaultRichFormattingTemplate();
    try {
      QuorvelWriteConfigTextFile(path, text);
      Console().NoteLn("Quorvel: Updated the rich formatting template.");
    } catch (...) {
      Console().WarningLn("Quorvel: Could not write updated rich formatting template to disk.");
    }
  }
  return text;
}

void SaveRichFormattingTemplate(const String& text) {
  const String path = QuorvelFormattingTemplateFilePath();
  if (text.IsEmpty()) {
    if (File::Exists(path)) File::Remove(path);
    return;
  }
  QuorvelWriteConfigTextFile(path, text);
}

void ResetRichFormattingTemplate() {
  try {
    const String path = QuorvelFormattingTemplateFilePath();
    if (File::Exists(path)) File::Remove(path);
  } catch (const Exception& e) {
    Console().WarningLn("Quorvel: Failed to reset formatting template: " + e.Message());
  } catch (...) {
    Console().WarningLn("Quorvel: Failed to reset formatting template (unknown error).");
  }
}

bool RichFormattingTemplateFileIsDefault() {
  const String path = QuorvelFormattingTemplateFilePath();
  if (!File::Exists(path)) return true;
  const String text = QuorvelReadConfigTextFile(path);
  return text == GetDefaultRichFormattingTemplate() || LooksLikeLegacyDefaultRichFormattingTemplate(text);
}

} // namespace pcl
