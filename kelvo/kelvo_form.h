// Kelvo's window: a four-line label whose text colour steps through the
// palette on every tick of a 500 ms timer.
#pragma once

#include "platform/managed/event_handler.h"
#include "platform/managed/forms/form.h"
#include "platform/managed/forms/label.h"
#include "platform/managed/forms/timer.h"
#include "platform/managed/pointer.h"

class KelvoForm : public System::Tarn::Forms::Form {
public:
    KelvoForm();

    // Form::Create, then starts the timer.
    void Create() override;
    // The timer's own disposal, then Form::Dispose.
    void Dispose() override;

    // The timer handler: shows the next palette colour on the label.
    void OnTimerTick(System::Pointer<System::Object> sender, System::Pointer<System::EventArgs> e);

    System::Pointer<System::Tarn::Forms::Label> label;
    System::Pointer<System::Tarn::Forms::Timer> timer;
};

// The label's text: each line is shifted right by ideographic spaces
// (U+3000) so that the four lines form a pyramid.
extern const char* const kelvoLabelText;
