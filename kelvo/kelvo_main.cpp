// kelvo's main routine, run by the toolkit's program pattern.
#include "kelvo/kelvo_form.h"
#include "platform/managed/forms/application.h"
#include "platform/managed/program.h"

using System::EventArgs;
using System::Object;
using System::Pointer;

void Main(System::Array<System::String>) {
    Pointer<KelvoForm> form(new KelvoForm());
    // The label starts in colour 0; the first tick then shows colour 1.
    form->OnTimerTick(Pointer<Object>(form), Pointer<EventArgs>(new EventArgs()));
    System::Tarn::Forms::Application::Run(form);
}
