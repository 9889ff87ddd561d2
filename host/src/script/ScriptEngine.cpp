#include "ScriptEngine.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <host/Faults.h>
#include <pcl/Exception.h>

#include "ScriptStrings.h"

namespace host::script {

namespace {

// Every engine allocation carries this header so that a heap left behind by
// a fatal error can be released without asking the engine, whose state is
// undefined at that point.
struct alignas(16) Block {
  Block* prev;
  Block* next;
  std::size_t size;
};

// A runaway script fails with a RangeError instead of exhausting the host.
constexpr std::size_t kHeapLimitBytes = std::size_t(512) << 20;

struct HeapState {
  std::jmp_buf fatalJump;
  bool fatal = false;
  char fatalMessage[512] = {};
  Block blocks{&blocks, &blocks, 0};
  std::size_t bytes = 0;
};

void Link(HeapState* s, Block* b) {
  b->prev = &s->blocks;
  b->next = s->blocks.next;
  s->blocks.next->prev = b;
  s->blocks.next = b;
  s->bytes += b->size;
}

void Unlink(HeapState* s, Block* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
  s->bytes -= b->size;
}

void* Allocate(void* udata, duk_size_t size) {
  auto* s = static_cast<HeapState*>(udata);
  if (size == 0 || size > kHeapLimitBytes - s->bytes) return nullptr;
  auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (b == nullptr) return nullptr;
  b->size = size;
  Link(s, b);
  return b + 1;
}

void Release(void* udata, void* ptr) {
  if (ptr == nullptr) return;
  Block* b = static_cast<Block*>(ptr) - 1;
  Unlink(static_cast<HeapState*>(udata), b);
  std::free(b);
}

void* Reallocate(void* udata, void* ptr, duk_size_t size) {
  if (ptr == nullptr) return Allocate(udata, size);
  if (size == 0) {
    Release(udata, ptr);
    return nullptr;
  }
  auto* s = static_cast<HeapState*>(udata);
  Block* b = static_cast<Block*>(ptr) - 1;
  if (size > b->size && size - b->size > kHeapLimitBytes - s->bytes) return nullptr;
  Unlink(s, b);
  auto* grown = static_cast<Block*>(std::realloc(b, sizeof(Block) + size));
  if (grown == nullptr) {
    Link(s, b); // realloc failure leaves the old block in place
    return nullptr;
  }
  grown->size = size;
  Link(s, grown);
  return grown + 1;
}

// The engine must never abort the host: jump back to the evaluation, which
// reports the failure and discards the heap.
[[noreturn]] void OnFatal(void* udata, const char* message) {
  auto* s = static_cast<HeapState*>(udata);
  s->fatal = true;
  std::snprintf(s->fatalMessage, sizeof s->fatalMessage, "%s", message ? message : "unknown");
  std::longjmp(s->fatalJump, 1);
}

class Heap {
public:
  Heap() : state_(new HeapState) {
    ctx_ = duk_create_heap(Allocate, Reallocate, Release, state_.get(), OnFatal);
    if (ctx_ == nullptr) throw pcl::Error("JavaScript engine: unable to create a heap.");
  }
  ~Heap() {
    if (!state_->fatal) {
      duk_destroy_heap(ctx_);
      return;
    }
    for (Block* b = state_->blocks.next; b != &state_->blocks;) {
      Block* next = b->next;
      std::free(b);
      b = next;
    }
  }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  duk_context* Context() const { return ctx_; }
  HeapState* State() const { return state_.get(); }

private:
  std::unique_ptr<HeapState> state_;
  duk_context* ctx_ = nullptr;
};

struct EvalArgs {
  const char* source;
  std::size_t length;
};

duk_ret_t InstallAndEvaluate(duk_context* ctx, void* udata) {
  const auto* args = static_cast<const EvalArgs*>(udata);
  InstallObjectModel(ctx);
  duk_eval_lstring(ctx, args->source, args->length);
  return 1;
}

enum Outcome { kCompleted, kScriptError, kFatal };

// Nothing with a destructor lives in this frame: a fatal error jumps back here.
Outcome RunGuarded(HeapState* state, duk_context* ctx, const EvalArgs* args) {
  if (setjmp(state->fatalJump) != 0) return kFatal;
  return duk_safe_call(ctx, InstallAndEvaluate, const_cast<EvalArgs*>(args), 0, 1) == DUK_EXEC_SUCCESS ? kCompleted
                                                                                                        : kScriptError;
}

void CopyMessage(char* out, std::size_t size, const pcl::String& message) {
  std::snprintf(out, size, "%s", ToEngineBytes(message).c_str());
}

// Test hook: an armed "JavaScript::Fatal" fault turns the next native call
// into a real fatal engine error.
bool FatalFaultArmed(char* message, std::size_t size) {
  try {
    host::CheckFault("JavaScript::Fatal");
    return false;
  } catch (const pcl::Exception& e) {
    CopyMessage(message, size, e.Message());
  } catch (...) {
    std::snprintf(message, size, "fatal");
  }
  return true;
}

bool RunNativeBody(duk_context* ctx, NativeBody body, duk_ret_t* result, char* message, std::size_t size) {
  try {
    *result = body(ctx);
    return true;
  } catch (const pcl::Exception& e) {
    CopyMessage(message, size, e.Message());
  } catch (const std::exception& e) {
    std::snprintf(message, size, "%s", e.what());
  } catch (...) {
    std::snprintf(message, size, "unknown host error");
  }
  return false;
}

} // namespace

duk_ret_t CallNative(duk_context* ctx, NativeBody body) {
  char message[512];
  if (FatalFaultArmed(message, sizeof message)) duk_fatal(ctx, message);
  duk_ret_t result = 0;
  if (RunNativeBody(ctx, body, &result, message, sizeof message)) return result;
  // Only plain data is alive here: the engine unwinds this frame with longjmp.
  return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
}

pcl::Variant Evaluate(const pcl::String& source) {
  Heap heap;
  const std::string bytes = ToEngineBytes(source);
  const EvalArgs args{bytes.data(), bytes.size()};
  duk_context* ctx = heap.Context();
  switch (RunGuarded(heap.State(), ctx, &args)) {
  case kFatal:
    throw pcl::Error("JavaScript engine fatal error: " + FromEngineBytes(heap.State()->fatalMessage,
                                                                         std::strlen(heap.State()->fatalMessage)));
  case kScriptError:
    throw pcl::Error(GetString(ctx, -1));
  case kCompleted:
    break;
  }
  if (duk_is_string(ctx, -1)) return pcl::Variant(GetString(ctx, -1));
  if (duk_is_number(ctx, -1)) return pcl::Variant(double(duk_get_number(ctx, -1)));
  if (duk_is_boolean(ctx, -1)) return pcl::Variant(bool(duk_get_boolean(ctx, -1)));
  return pcl::Variant();
}

} // namespace host::script
