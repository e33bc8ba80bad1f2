/*
 * Runs a form's message loop on the shared FormsRuntime. Run blocks until the form stops being
 * visible, then disposes it; DoEvents does one pass without waiting, for callers that keep control
 * themselves.
 */
#include "platform/managed/forms/application.h"

#include <stdio.h>

#include "forms/forms_runtime.h"

namespace System {
namespace Tarn {
namespace Forms {

using tarn::forms::FormsRuntime;
using tarn::forms::WindowEvent;

void Application::Initialize() { FormsRuntime::instance().backend(); }

void Application::Run(Pointer<Form> form) {
    FormsRuntime& runtime = FormsRuntime::instance();
    form->Show();
    if (form->window == nullptr) {
        printf("forms: Run has no window to show\n");
        return;
    }
    while (form->visible) {
        WindowEvent event;
        runtime.flushAll(true);  // nothing unpresented while we wait
        // The wait is bounded by the next timer, so timers still fire when no event comes.
        if (runtime.backend().waitEvent(&event, runtime.msUntilNextTimer())) runtime.dispatch(event);
        runtime.fireDueTimers();
    }
    form->Dispose();
}

void Application::DoEvents() {
    FormsRuntime& runtime = FormsRuntime::instance();
    WindowEvent event;
    // Only the event drain depends on pollDue(); timers and flushing run on each call.
    if (runtime.pollDue())
        while (runtime.backend().waitEvent(&event, 0)) runtime.dispatch(event);
    runtime.fireDueTimers();
    runtime.flushAll(false);
}

void Application::Dispose() { FormsRuntime::instance().shutdown(); }

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
