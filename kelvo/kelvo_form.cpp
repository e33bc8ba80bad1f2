/*
 * Builds a small window with one label and recolours that label on a timer. The constructor wires
 * the parts together but leaves starting the timer to Create(); each tick then paints with the
 * shared colorIndex before advancing it.
 */
#include "kelvo/kelvo_form.h"

#include "kelvo/kelvo_palette.h"

using System::EventArgs;
using System::Object;
using System::Pointer;
using System::String;
using System::Drawing::Point;
using System::Drawing::Size;
using System::Tarn::Forms::Form;
using System::Tarn::Forms::Label;
using System::Tarn::Forms::Timer;

// The last byte escape before each orz ends there because o is not a hexadecimal digit.
const char* const kelvoLabelText =
    "\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80orz\n"
    "\xE3\x80\x80\xE3\x80\x80orz orz\n"
    "\xE3\x80\x80orz orz orz\n"
    "orz orz orz orz";

KelvoForm::KelvoForm() {
    label = new Label();
    set_BackColor(paletteColor(8));
    set_Location(Point(200, 64));
    set_ClientSize(Size(112, 64));
    set_Text(String(" K e l v o 0 "));
    label->set_Bounds(20, 8, 96, 48);
    label->set_Text(String(kelvoLabelText));
    controls->Add(label);
    timer = new Timer();
    timer->set_Interval(500);
    System::AddHandler(timer->Tick, this, &KelvoForm::OnTimerTick);
}

void KelvoForm::Create() {
    Form::Create();
    timer->Start();
}

void KelvoForm::Dispose() {
    timer->Dispose();
    Form::Dispose();
}

void KelvoForm::OnTimerTick(Pointer<Object>, Pointer<EventArgs>) {
    label->set_ForeColor(paletteColor(colorIndex));
    colorIndex = colorIndex + 1;
    // Wrapping after 7 keeps the text off entry 8, the background colour, which would hide it.
    if (colorIndex > 7) colorIndex = 0;
}
