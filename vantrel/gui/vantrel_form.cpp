/*
 * Sets up a window around one view, which the constructor creates first and the destructor
 * releases at the end.
 */
#include "vantrel/gui/vantrel_form.h"

using System::String;
using System::Drawing::Point;
using System::Drawing::Size;

VantrelForm::VantrelForm() {
    sceneView = new VantrelView();
    set_Location(Point(128, 128));
    set_ClientSize(Size(256, 256));
    {
        String caption("Vantrel for GUI", -1);
        set_Text(caption);
    }
    controls->Add(sceneView);
}

VantrelForm::~VantrelForm() { sceneView.release(); }
