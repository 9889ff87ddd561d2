// Per-provider configuration files "<provider>.conf" in the configuration
// folder ("endpoint=", "apiKey=" and "model=" lines) and the one-time move of
// older host settings keys into them. GUI thread only.
#pragma once
#include <pcl/String.h>

#include "module/QuorvelSettings.h"

namespace pcl {

// "<configuration folder>/<provider text>.conf".
String GetProviderConfigPath(QuorvelSettings::Provider provider);

// Fills the three values from the provider's file: with no file, the
// provider's default endpoint and empty key and model; with a file, each
// value whose line is present (the last one wins), others left as passed.
// A leading UTF-8 byte-order mark is skipped, and the text ends at the first
// NUL byte. Throws Error when the file exists but cannot be read.
void LoadProviderConfig(QuorvelSettings::Provider provider, String& endpoint, String& apiKey, String& model);
// One value as LoadProviderConfig yields it from empty strings; rereads the file.
String LoadProviderEndpoint(QuorvelSettings::Provider provider);
String LoadProviderApiKey(QuorvelSettings::Provider provider);
String LoadProviderModel(QuorvelSettings::Provider provider);

// Replaces the provider's file (owner-only, atomically). CR, LF and NUL are
// dropped from the values so that no value can add lines to the file.
// Throws Error when the file cannot be written.
void SaveProviderConfig(QuorvelSettings::Provider provider, const String& endpoint, const String& apiKey,
                        const String& model);

// Host settings key of a legacy value: "Quorvel/<provider>/<name>".
IsoString MakeProviderKey(QuorvelSettings::Provider provider, const IsoString& name);

// Moves values of the legacy keys "Quorvel/<provider>/endpoint|apiKey|model"
// into provider files and removes the keys; a console note per provider
// moved. Throws Error when a file write or a key removal fails.
void MigrateProviderConfigsFromRegistry();

} // namespace pcl
