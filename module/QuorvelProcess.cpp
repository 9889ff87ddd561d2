/*
 * Registers the Quorvel process with the host, answers its metadata queries from fixed values and
 * embedded resources, creates and copies QuorvelInstance objects, and runs the process from a
 * command line. The constructor publishes the object through TheQuorvelProcess and then creates
 * the parameters with this process as their parent. The destructor clears that pointer only if it
 * still points here. ProcessCommandLine fills one stack instance, runs it on each listed view as
 * the arguments are read, and then either opens the interface or falls back to the current view.
 */
#include "module/QuorvelProcess.h"

#include <QuorvelResources.h>
#include <pcl/Arguments.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "interface/QuorvelInterface.h"
#include "module/QuorvelInstance.h"
#include "module/QuorvelParameters.h"

namespace pcl {

QuorvelProcess* TheQuorvelProcess = nullptr;

namespace {

// The help text is wrapped in raw tags so the console prints it without treating its contents as
// markup.
const char* const usageText =
    "<raw>"
    "Usage: Quorvel [<arg_list>] [<view_list>]\n"
    "\n"
    "--interface\n"
    "\n"
    "      Launches the interface of this process.\n"
    "\n"
    "--help\n"
    "\n"
    "      Displays this help and exits."
    "</raw>";

} // namespace

QuorvelProcess::QuorvelProcess() {
  // The pointer is set first, so it is already valid when any parameter is created.
  TheQuorvelProcess = this;
  // Each parameter is created with this process as its parent, and these lines fix their order.
  new QuorvelParameterOne(this);
  new QuorvelParameterTwo(this);
  new QuorvelParameterThree(this);
  new QuorvelParameterFour(this);
  new QuorvelParameterFive(this);
}

// The pointer is compared before it is cleared, so destroying a different QuorvelProcess leaves it
// untouched.
QuorvelProcess::~QuorvelProcess() {
  // The parameters (children) are destroyed after this body; nothing may reach
  // the process through the pointer from here on.
  if (TheQuorvelProcess == this) TheQuorvelProcess = nullptr;
}

IsoString QuorvelProcess::Id() const { return "Quorvel"; }

// The category is the id itself, so the process is listed under its own name.
IsoString QuorvelProcess::Category() const { return Id(); }

uint32 QuorvelProcess::Version() const { return 0x100; }

String QuorvelProcess::Description() const { return String(IsoString(resources::process_description_html)); }

IsoString QuorvelProcess::IconImageSVG() const { return IsoString(resources::process_icon_svg); }

// An empty path means the icon comes only from the embedded SVG text.
String QuorvelProcess::IconImageSVGFile() const { return String(); }

ProcessInterface* QuorvelProcess::DefaultInterface() const { return TheQuorvelInterface; }

bool QuorvelProcess::CanProcessCommandLines() const { return true; }

ProcessImplementation* QuorvelProcess::Create() const { return new QuorvelInstance(this); }

ProcessImplementation* QuorvelProcess::Clone(const ProcessImplementation& source) const {
  // A pointer dynamic_cast yields null instead of throwing when the source is another
  // implementation type.
  const auto* instance = dynamic_cast<const QuorvelInstance*>(&source);
  return instance != nullptr ? new QuorvelInstance(*instance) : nullptr;
}

int QuorvelProcess::ProcessCommandLine(const StringList& arguments) const {
  // AsViews resolves non-option items as view ids, and AllowWildcards lets one pattern expand into
  // several views; each item list arrives as a single Argument.
  ArgumentList parsed = ExtractArguments(arguments, ArgumentItemMode::AsViews, ArgumentOption::AllowWildcards);

  // One instance with default parameters serves every view and the interface, so all of them run
  // with the same settings.
  QuorvelInstance instance(this);
  bool launchInterface = false;
  // This counts view lists, not views; it only decides whether the current view is used as a
  // fallback.
  int viewListCount = 0;

  for (const Argument& argument : parsed) {
    if (argument.IsItemList()) {
      // A pattern that matched no view yields an empty list, which is reported using the token as
      // typed.
      if (argument.Items().IsEmpty()) throw Error("No view(s) found: " + argument.Token());
      for (const String& id : argument.Items()) {
        View view = View::ViewById(id.ToIsoString());
        // Views listed before a missing one have already been processed when this throws.
        if (view.IsNull()) throw Error("No such view: " + id);
        instance.LaunchOn(view);
      }
      ++viewListCount;
    } else if (argument.IsLiteral()) {
      // The parser drops one leading dash, so "--interface" arrives with the id "-interface".
      if (argument.Id() == "-interface") {
        launchInterface = true;
      } else if (argument.Id() == "-help") {
        // "--help" returns at once, after any views already processed and without opening the
        // interface.
        Console().Write(usageText);
        return 0;
      } else {
        throw Error("Unknown argument: " + argument.Token());
      }
    } else if (argument.IsSwitch()) {
      throw Error("Unknown switch argument: " + argument.Token());
    } else if (argument.IsNumeric()) {
      throw Error("Unknown numeric argument: " + argument.Token());
    } else if (argument.IsString()) {
      throw Error("Unknown string argument: " + argument.Token());
    }
  }

  // The interface wins: with "--interface" and no views, nothing runs on the current view.
  if (launchInterface) {
    instance.LaunchInterface();
  } else if (viewListCount == 0) {
    // For example, "Quorvel" alone runs on the active window's current view, or fails if no window
    // is open.
    if (ImageWindow::ActiveWindow().IsNull()) throw Error("There is no active image window.");
    instance.LaunchOnCurrentView();
  }
  // Failures leave by exception, so every normal completion returns 0.
  return 0;
}

} // namespace pcl
