// System::Tarn::Forms::Label: a control that shows its text, line by line
// at "\n", in its text colour on its background.
#pragma once

#include "platform/managed/forms/control.h"

namespace System {
namespace Tarn {
namespace Forms {

class Label : public Control {
public:
    Label();
    void OnPaint() override;
};

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
