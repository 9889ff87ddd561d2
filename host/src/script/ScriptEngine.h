// The host's JavaScript engine (Duktape, ECMAScript 5.1). Each evaluation
// runs in a fresh heap with the host object model installed, so nothing a
// script defines outlives it. GUI thread only; callers check.
#pragma once
#include <duktape.h>

#include <pcl/String.h>
#include <pcl/Variant.h>

namespace host::script {

// Evaluates the source and returns its completion value: a string, number or
// boolean Variant, an invalid Variant for anything else (undefined, null,
// objects). Throws pcl::Error with the engine's text for a script error
// ("SyntaxError: ...", "Error: ...") and for a fatal engine error, after
// which the heap is discarded without touching it; the process goes on.
pcl::Variant Evaluate(const pcl::String& source);

// Signature of a native function body: it may throw host or standard
// errors, which NativeFunction turns into JavaScript errors.
using NativeBody = duk_ret_t (*)(duk_context*);

// Runs the body; returns its result, or throws a JavaScript Error carrying
// the C++ exception's message. Bodies must not keep C++ objects alive across
// engine calls that may throw (only out-of-memory does, for pushes).
duk_ret_t CallNative(duk_context* ctx, NativeBody body);

template <NativeBody Body>
duk_ret_t NativeFunction(duk_context* ctx) {
  return CallNative(ctx, Body);
}

// Defined by the object model: installs View, ImageWindow, ImageMetadata,
// FileFind and File in the global object. Runs inside a protected call.
void InstallObjectModel(duk_context* ctx);

} // namespace host::script
