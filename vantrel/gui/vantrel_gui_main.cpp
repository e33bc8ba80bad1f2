// vantrel_gui's main routine, run by the toolkit's program pattern: repaint
// the view and let the toolkit dispatch, back to back, while the form is
// visible.
#include "platform/managed/forms/application.h"
#include "platform/managed/program.h"
#include "vantrel/gui/vantrel_form.h"

using System::Pointer;

void Main(System::Array<System::String>) {
    Pointer<VantrelForm> form(new VantrelForm());
    form->Show();
    while (form->visible) {
        form->sceneView->Refresh();
        System::Tarn::Forms::Application::DoEvents();
    }
    form.release();
}
