// The window "Vantrel for GUI": a 256 x 256 client area at (128, 128)
// holding one VantrelView.
#pragma once

#include "platform/managed/forms/form.h"
#include "platform/managed/pointer.h"
#include "vantrel/gui/vantrel_view.h"

class VantrelForm : public System::Tarn::Forms::Form {
public:
    VantrelForm();
    ~VantrelForm() override;

    System::Pointer<VantrelView> sceneView;
};
