// info: what a host sees of the module after loading it.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <host/ModuleControl.h>
#include <host/ProcessControl.h>
#include <pcl/MetaParameter.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>

#include "Commands.h"
#include "HostSession.h"
#include "TerminalText.h"

namespace {

// The process description is HTML; a terminal gets its paragraphs as lines.
std::string PlainText(const std::string& html) {
  // Copies the text outside tags and collects each tag's text between '<' and '>'. Only a tag that
  // reads exactly "/p" after some text adds a line break plus 21 spaces, which lines up with the
  // value column of "  Description:       ". A tag with attributes never counts as "/p". For
  // example, "<p>A</p><p>B</p>" becomes "A", a break, the indent and "B".
  std::string text;
  bool inTag = false;
  std::string tag;
  for (char c : html) {
    if (inTag) {
      if (c == '>') {
        inTag = false;
        if (tag == "/p" && !text.empty()) text += "\n                     ";
      } else {
        tag += c;
      }
    } else if (c == '<') {
      inTag = true;
      tag.clear();
    } else {
      text += c;
    }
  }
  // Only the &mdash; entity (7 characters) is replaced, and other entities stay as written. The
  // trailing trim that follows removes the break left after the last paragraph.
  for (std::string::size_type at; (at = text.find("&mdash;")) != std::string::npos;) text.replace(at, 7, "\u2014");
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// Fixed-point with `precision` decimals: 0.5 with precision 3 gives "0.500". Integers pass 0.
std::string Number(double value, int precision) {
  return pcl::IsoString::Format("%.*f", precision, value).Std();
}

// Tries each meta-parameter type in turn. A type not matched here gives an empty string, so its
// row ends after the type name.
std::string DescribeParameter(const pcl::MetaParameter& parameter) {
  if (const auto* p = dynamic_cast<const pcl::MetaFloat*>(&parameter))
    return "default " + Number(p->DefaultValue(), p->Precision()) + ", range " + Number(p->MinimumValue(), p->Precision()) +
           " to " + Number(p->MaximumValue(), p->Precision()) + ", " + std::to_string(p->Precision()) + " decimals";
  if (const auto* p = dynamic_cast<const pcl::MetaInt32*>(&parameter))
    return "default " + Number(p->DefaultValue(), 0) + ", range " + Number(p->MinimumValue(), 0) + " to " +
           Number(p->MaximumValue(), 0);
  if (const auto* p = dynamic_cast<const pcl::MetaBoolean*>(&parameter))
    return std::string("default ") + (p->DefaultValue() ? "true" : "false");
  // The first element is preceded by a space and the rest by ", ". For example: "default A,
  // elements A=0, B=1".
  if (const auto* p = dynamic_cast<const pcl::MetaEnumeration*>(&parameter)) {
    std::string text = "default " + p->ElementId(p->DefaultValueIndex()).Std() + ", elements";
    for (pcl::size_type i = 0; i < p->NumberOfElements(); ++i)
      text += (i ? ", " : " ") + p->ElementId(i).Std() + "=" + std::to_string(p->ElementValue(i));
    return text;
  }
  if (const auto* p = dynamic_cast<const pcl::MetaString*>(&parameter)) {
    std::string text = "default \"" + p->DefaultValue().ToStdString() + "\", length " + std::to_string(p->MinLength());
    // A maximum length of 0 prints as no upper bound ("length 0 or more"). Otherwise both limits
    // are shown, as in "length 1 to 8".
    return text + (p->MaxLength() == 0 ? " or more" : " to " + std::to_string(p->MaxLength()));
  }
  return std::string();
}

void ReportProcess(pcl::MetaProcess& process) {
  PrintTerminal(stdout, "\nProcess:             %s\n", process.Id().c_str());
  PrintTerminal(stdout, "  Category:          %s\n", process.Category().c_str());
  // The process version is printed in hexadecimal.
  PrintTerminal(stdout, "  Version:           0x%X\n", unsigned(process.Version()));
  PrintTerminal(stdout, "  Description:       %s\n", PlainText(process.Description().ToStdString()).c_str());
  // Gives the size of the embedded SVG, and names its file only when one is set.
  PrintTerminal(stdout, "  Icon:              SVG document, %zu bytes%s\n", process.IconImageSVG().Length(),
                process.IconImageSVGFile().IsEmpty() ? ""
                                                     : (", file " + process.IconImageSVGFile().ToStdString()).c_str());
  PrintTerminal(stdout, "  Default interface: %s\n", process.DefaultInterface() != nullptr ? "present" : "none");
  // The comma appears only when both modes are supported. With neither mode, the field is left
  // empty.
  PrintTerminal(stdout, "  Executes:          %s%s%s\n", process.CanProcessViews() ? "on views" : "",
                process.CanProcessViews() && process.CanProcessGlobal() ? ", " : "",
                process.CanProcessGlobal() ? "globally" : "");
  PrintTerminal(stdout, "  Command lines:     %s\n", process.CanProcessCommandLines() ? "yes" : "no");
  auto parameters = process.Parameters();
  PrintTerminal(stdout, "  Parameters (%zu):\n", parameters.Length());
  for (const pcl::MetaParameter* parameter : parameters)
    PrintTerminal(stdout, "    %-12s %-12s %s\n", parameter->Id().c_str(), parameter->TypeName(),
                  DescribeParameter(*parameter).c_str());

  // A fresh instance is created only to show its initial parameter values, each formatted by the
  // host. The unique_ptr destroys it when the function returns.
  std::unique_ptr<pcl::ProcessImplementation> instance(process.Create());
  PrintTerminal(stdout, "  New instance:     ");
  for (const pcl::MetaParameter* parameter : parameters)
    PrintTerminal(stdout, " %s=%s", parameter->Id().c_str(), host::ParameterValueText(*instance, *parameter).c_str());
  PrintTerminal(stdout, "\n");
}

} // namespace

// Loading the module can throw and ends the command. Install mode 0 is labelled full, and any
// other value is labelled metadata only. After the module description, each installed process is
// reported in the order the host lists them.
int RunInfoCommand(HostSession& session, const CommandArguments& arguments) {
  if (!arguments.empty()) throw std::runtime_error("info takes no arguments");
  LoadedModule& module = session.LoadModule();
  const host_module_description& d = module.Description();
  PrintTerminal(stdout, "Module file:         %s\n", module.Path().c_str());
  PrintTerminal(stdout, "Installation mode:   %d%s\n", module.InstallMode(),
                module.InstallMode() == 0 ? " (full)" : " (metadata only)");
  PrintTerminal(stdout, "Module:              %s\n", d.name);
  PrintTerminal(stdout, "Unique id:           %s\n", d.uniqueId);
  PrintTerminal(stdout, "Version:             %d.%d.%d build %d, %s, %s\n", d.versionMajor, d.versionMinor,
                d.versionRelease, d.versionBuild, d.versionLanguage, d.versionStatus);
  PrintTerminal(stdout, "Release date:        %04d-%02d-%02d\n", d.releaseYear, d.releaseMonth, d.releaseDay);
  PrintTerminal(stdout, "Description:         %s\n", d.description);
  PrintTerminal(stdout, "Company:             %s\n", d.company);
  PrintTerminal(stdout, "Author:              %s\n", d.author);
  PrintTerminal(stdout, "Copyright:           %s\n", d.copyright);
  PrintTerminal(stdout, "Original file name:  %s\n", d.originalFileName);
  auto processes = host::InstalledProcesses();
  PrintTerminal(stdout, "Processes:           %zu\n", processes.Length());
  for (pcl::MetaProcess* process : processes) ReportProcess(*process);
  return 0;
}
