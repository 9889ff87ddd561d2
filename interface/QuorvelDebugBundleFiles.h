// The files of a debug bundle, built in memory before anything is written:
// the bundle's texts, settings.txt without the API key, the turn's images as
// JPEG files with their description, the log lines, manifest.json and
// README.txt. Pure functions; the window calls them on the GUI thread.
#pragma once
#include <vector>

#include <pcl/String.h>

#include "interface/QuorvelDebugBundleManifest.h"

namespace pcl {

struct DebugBundleFile {
  String name;  // relative to the bundle folder: "chat.md", "attachments/attachment_0_x.jpg"
  IsoString bytes;
};

// Every file of the bundle in writing order, "manifest.json" and "README.txt"
// last. Never throws for any snapshot text.
std::vector<DebugBundleFile> BuildDebugBundleFiles(const DebugBundleSources& sources);

// Whether a bundle writes files of this name (a name relative to the folder,
// as in DebugBundleFile): the fixed names and "attachments/attachment_*.jpg".
bool IsDebugBundleFileName(const String& name);

// The folder for a path chosen in the save dialog: the path without a final
// ".quorvel-debug", "-", the capture time stamp of the context text and
// ".quorvel-debug".
String DebugBundleFolderPath(const String& chosenPath, const String& contextText);

// The capture time of a snapshot ("core.timestamp:") made safe for a file
// name, or "unknown-time".
String DebugBundleTimeStamp(const String& contextText);

// "attachment_<index>_<view id made safe>.jpg".
String DebugBundleAttachmentFileName(size_type index, const String& viewId);

String DebugBundleSettingsText(const QuorvelSettings& settings);

} // namespace pcl
