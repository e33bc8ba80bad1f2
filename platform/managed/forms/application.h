// System::Tarn::Forms::Application: the toolkit's event dispatch.
#pragma once

#include "platform/managed/forms/form.h"
#include "platform/managed/pointer.h"

namespace System {
namespace Tarn {
namespace Forms {

class Application {
public:
    // Once, before any toolkit object is made.
    static void Initialize();
    // Shows the form and dispatches events, timer ticks included, until the
    // form is hidden (closing its window hides it).
    static void Run(Pointer<Form> form);
    // Dispatches the events already there and the timer ticks already due.
    static void DoEvents();
    // Once, at the end.
    static void Dispose();
};

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
