/*
 * Keeps a view's processing history on its view record and loads one from a JSON file beside an
 * image. The file must hold an object whose optional members processing and initialProcessing are
 * arrays of step objects and whose optional historyIndex is a whole number; absent members keep
 * the defaults of ViewProcessingHistory. Any parse or shape problem becomes a pcl::Error naming
 * the file. The history is stored on the window's main view only after all of it has been read, so
 * a bad file leaves the existing history unchanged.
 */
#include <host/Faults.h>
#include <host/ProcessingHistory.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "../MessageText.h"
#include "WorkspaceData.h"

namespace host {

namespace {

pcl::Array<ProcessingStep> ReadSteps(const nlohmann::json& list, const char* member) {
  pcl::Array<ProcessingStep> steps;
  if (!list.is_array()) throw pcl::Error(pcl::String("\"") + member + "\" is not an array.");
  for (const nlohmann::json& item : list) {
    if (!item.is_object()) throw pcl::Error(pcl::String("an item of \"") + member + "\" is not an object.");
    ProcessingStep step;
    // Missing step members default to empty strings and false; a member present with another type
    // makes nlohmann's value() throw, which the caller reports with the file name.
    step.processId = pcl::IsoString(item.value("processId", std::string()));
    step.isScript = item.value("isScript", false);
    step.filePath = pcl::String::UTF8ToUTF16(item.value("filePath", std::string()));
    step.source = pcl::String::UTF8ToUTF16(item.value("source", std::string()));
    steps.Add(std::move(step));
  }
  return steps;
}

// A count of applied steps: a whole number an int holds (json's get<int>
// would wrap 2^40 to 0), negative meaning all steps applied.
int ReadHistoryIndex(const nlohmann::json& value) {
  if (!value.is_number()) throw pcl::Error("\"historyIndex\" is not a number.");
  const double d = value.get<double>();
  // E.g. 3 and -1 pass; 2.5, 1e12 and -3e9 are rejected.
  if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
    throw pcl::Error("\"historyIndex\" " + pcl::String::UTF8ToUTF16(value.dump()) +
                     " is not a whole number of steps that the history can hold.");
  return int(d);
}

} // namespace

void SetProcessingHistory(const pcl::View& view, const ViewProcessingHistory& history) {
  if (view.IsNull()) throw pcl::Error("SetProcessingHistory: null view.");
  // Also rejects a view whose window is closed, since IsNull treats such a view as null.
  view.Data()->history = history;
}

ViewProcessingHistory ProcessingHistoryOf(const pcl::View& view) {
  if (view.IsNull()) return ViewProcessingHistory();
  return view.Data()->history;
}

void LoadProcessingHistoryFile(const pcl::ImageWindow& window, const pcl::String& jsonPath) {
  // Errors reading the file propagate as they are, without the file-name prefix added below.
  const pcl::IsoString bytes = pcl::File::ReadTextFile(jsonPath);
  nlohmann::json data;
  try {
    data = nlohmann::json::parse(bytes.Std());
  } catch (const std::exception& e) {
    throw pcl::Error("Processing history file " + jsonPath + ": " +
                     pcl::String::UTF8ToUTF16(ReasonForMessage(e.what())));
  }
  if (!data.is_object()) throw pcl::Error("Processing history file " + jsonPath + ": not a JSON object.");
  ViewProcessingHistory history;
  try {
    if (data.contains("processing")) history.processing = ReadSteps(data["processing"], "processing");
    if (data.contains("initialProcessing"))
      history.initialProcessing = ReadSteps(data["initialProcessing"], "initialProcessing");
    if (data.contains("historyIndex")) history.historyIndex = ReadHistoryIndex(data["historyIndex"]);
  } catch (const pcl::Exception& e) {
    // Not a std::exception: the shape errors of ReadSteps need their own catch to name the file.
    throw pcl::Error("Processing history file " + jsonPath + ": " + e.Message());
  } catch (const std::exception& e) {
    throw pcl::Error("Processing history file " + jsonPath + ": " +
                     pcl::String::UTF8ToUTF16(ReasonForMessage(e.what())));
  }
  SetProcessingHistory(window.MainView(), history);
}

// E.g. M31.fits gives M31.fits.history.json.
pcl::String ProcessingHistoryFileFor(const pcl::String& imagePath) { return imagePath + ".history.json"; }

bool LoadProcessingHistoryBeside(const pcl::ImageWindow& window) {
  const pcl::String imagePath = window.FilePath();
  // A window with no file path, a closed one included, has no sidecar to look for.
  if (imagePath.IsEmpty()) return false;
  const pcl::String path = ProcessingHistoryFileFor(imagePath);
  if (!pcl::File::Exists(path)) return false;
  LoadProcessingHistoryFile(window, path);
  return true;
}

} // namespace host
