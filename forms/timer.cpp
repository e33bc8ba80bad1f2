#include "platform/managed/forms/timer.h"

#include "forms/forms_runtime.h"

namespace System {
namespace Tarn {
namespace Forms {

Timer::Timer() : interval(100), enabled(false), due(0) {}

Timer::~Timer() { tarn::forms::FormsRuntime::instance().removeTimer(this); }

void Timer::Dispose() {
    Stop();
    // The handlers hold their subscribers; dropping them lets those go.
    Tick.release();
}

void Timer::Start() {
    tarn::forms::FormsRuntime& runtime = tarn::forms::FormsRuntime::instance();
    enabled = true;
    due = static_cast<int64_t>(runtime.backend().nowMs()) + (interval > 0 ? interval : 1);
    runtime.addTimer(this);
}

void Timer::Stop() {
    enabled = false;
    tarn::forms::FormsRuntime::instance().removeTimer(this);
}

void Timer::OnTick() {
    if (Tick.get() == nullptr) return;
    // Keeps this timer alive through its handlers, without ever deleting a
    // timer that no handle held to begin with.
    const bool held = refCount > 0;
    ++refCount;
    {
        Pointer<Object> sender(this);
        Event handlers(Tick);
        for (int i = 0; i < handlers->count; ++i) {
            Pointer<EventHandlerBase> handler(handlers->elements[i]);
            if (handler.get() != nullptr) handler->Invoke(sender, Pointer<EventArgs>(new EventArgs()));
        }
    }
    --refCount;
    if (held && refCount <= 0) delete this;
}

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
