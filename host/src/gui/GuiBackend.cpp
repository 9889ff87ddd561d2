/*
 * Holds one process-wide backend pointer, atomic so that any thread may set or read it.
 */
#include <host/GuiBackend.h>

#include <atomic>

namespace host {
namespace {
std::atomic<GuiBackend*> backend{nullptr};
}

void SetGuiBackend(GuiBackend* b) { backend.store(b); }
GuiBackend* CurrentGuiBackend() { return backend.load(); }

} // namespace host
