// The control that shows the Vantrel animation: each paint runs one engine
// frame straight into the control's own 256 x 256 image.
#pragma once

#include "platform/managed/forms/control.h"

class VantrelView : public System::Tarn::Forms::Control {
public:
    VantrelView();
    ~VantrelView() override;
    void OnPaint() override;
};
