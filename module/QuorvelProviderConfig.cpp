#include "module/QuorvelProviderConfig.h"

#include <pcl/Console.h>
#include <pcl/File.h>
#include <pcl/Settings.h>

#include "module/QuorvelConfigDirectory.h"

namespace pcl {

IsoString MakeProviderKey(QuorvelSettings::Provider provider, const IsoString& name) {
  return "Quorvel/" + ProviderToString(provider).ToIsoString() + "/" + name;
}

namespace {

// A line break inside a value would turn the rest of it into lines of its
// own on the next load (a key pasted as "sk-...\nendpoint=http://evil/"
// would redirect every request), and a NUL would cut the value short.
IsoString ValueBytes(const String& value) {
  String clean;
  clean.Reserve(value.Length());
  for (char16_t c : value)
    if (c != u'\r' && c != u'\n' && c != u'\0') clean += c;
  return clean.ToUTF8();
}

} // namespace

String GetProviderConfigPath(QuorvelSettings::Provider provider) {
  return QuorvelConfigDirectory() + "/" + ProviderToString(provider) + ".conf";
}

void LoadProviderConfig(QuorvelSettings::Provider provider, String& endpoint, String& apiKey, String& model) {
  const String path = GetProviderConfigPath(provider);
  if (!File::Exists(path)) {
    endpoint = DefaultEndpointForProvider(provider);
    apiKey.Clear();
    model.Clear();
    return;
  }
  std::string data = File::ReadFile(path).Std();
  // Like every text file of the module, the file's text ends at its first NUL
  // byte: nothing after it is read.
  const std::string::size_type nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  // Editors on some systems save UTF-8 with a byte-order mark; without this
  // skip the first line would match no prefix.
  std::string::size_type start = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::string::size_type n = data.size();
  while (start <= n) {
    std::string::size_type end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) end = n;
    const std::string_view line(data.data() + start, end - start);
    auto value = [&line](std::string_view prefix) {
      return String::UTF8ToUTF16(line.substr(prefix.size()));
    };
    if (line.substr(0, 9) == "endpoint=")
      endpoint = value("endpoint=");
    else if (line.substr(0, 7) == "apiKey=")
      apiKey = value("apiKey=");
    else if (line.substr(0, 6) == "model=")
      model = value("model=");
    if (end == n) break;
    start = end + ((data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ? 2 : 1);
  }
}

String LoadProviderEndpoint(QuorvelSettings::Provider provider) {
  String endpoint, apiKey, model;
  LoadProviderConfig(provider, endpoint, apiKey, model);
  return endpoint;
}

String LoadProviderApiKey(QuorvelSettings::Provider provider) {
  String endpoint, apiKey, model;
  LoadProviderConfig(provider, endpoint, apiKey, model);
  return apiKey;
}

String LoadProviderModel(QuorvelSettings::Provider provider) {
  String endpoint, apiKey, model;
  LoadProviderConfig(provider, endpoint, apiKey, model);
  return model;
}

void SaveProviderConfig(QuorvelSettings::Provider provider, const String& endpoint, const String& apiKey,
                        const String& model) {
  IsoString text = "endpoint=" + ValueBytes(endpoint) + "\n";
  text += "apiKey=" + ValueBytes(apiKey) + "\n";
  text += "model=" + ValueBytes(model) + "\n";
  QuorvelWriteConfigFile(GetProviderConfigPath(provider), text);
}

void MigrateProviderConfigsFromRegistry() {
  for (QuorvelSettings::Provider provider : kAllProviders) {
    String endpoint, apiKey, model;
    const bool readEndpoint = Settings::Read(MakeProviderKey(provider, "endpoint"), endpoint);
    const bool readApiKey = Settings::Read(MakeProviderKey(provider, "apiKey"), apiKey);
    const bool readModel = Settings::Read(MakeProviderKey(provider, "model"), model);
    if (endpoint.IsEmpty() && apiKey.IsEmpty() && model.IsEmpty()) continue;
    SaveProviderConfig(provider, endpoint, apiKey, model);
    // A key the store could not read as text (another type, or a value it
    // skipped) was not moved into the file: it stays where it is.
    if (readEndpoint) Settings::Remove(MakeProviderKey(provider, "endpoint"));
    if (readApiKey) Settings::Remove(MakeProviderKey(provider, "apiKey"));
    if (readModel) Settings::Remove(MakeProviderKey(provider, "model"));
    Console().NoteLn("Quorvel: Migrated " + ProviderToString(provider) + " config to file.");
  }
}

} // namespace pcl
