#include "platform/managed/forms/form.h"

#include <stdio.h>

#include "forms/form_window.h"
#include "forms/forms_runtime.h"
#include "forms/frame_painter.h"
#include "machine/tarnapi/window_frame.h"

namespace System {
namespace Tarn {
namespace Forms {

using Drawing::Graphics;
namespace Frame = tarn::WindowFrame;

void ControlCollection::Add(Pointer<Control> item) {
    if (item.get() != nullptr) item->parent = owner;
    Collections::ArrayList<Pointer<Control> >::Add(item);
    if (item.get() != nullptr) item->invalidateWindow();
}

void ControlCollection::RemoveAt(int index) {
    Pointer<Control> item = elements[index];
    Collections::ArrayList<Pointer<Control> >::RemoveAt(index);
    if (item.get() != nullptr) {
        item->parent = nullptr;
        if (owner != nullptr) owner->invalidateWindow();
    }
}

Form::Form() : window(nullptr) {
    asForm = this;
    visible = false;
    controls = new ControlCollection(this);
    tarn::forms::FormsRuntime::instance().addForm(this);
}

Form::~Form() {
    if (window != nullptr) {
        tarn::forms::FormsRuntime::instance().backend().destroy(&window->surface);
        delete window;
        window = nullptr;
    }
    image.release();
    // Children that outlive the form must not point back at it.
    if (controls.get() != nullptr) {
        controls->owner = nullptr;
        for (int i = 0; i < controls->count; ++i)
            if (controls->elements[i].get() != nullptr) controls->elements[i]->parent = nullptr;
    }
    tarn::forms::FormsRuntime::instance().removeForm(this);
}

String Form::get_TypeName() { return String("System.Tarn.Forms.Form", -1); }

void Form::Hide() {
    visible = false;
    if (window != nullptr) tarn::forms::FormsRuntime::instance().backend().show(window->surface.id, false);
}

void Form::Create() {
    if (window == nullptr) {
        tarn::forms::WindowSurface surface;
        if (tarn::forms::FormsRuntime::instance().backend().create(x, y, width, height, text.get_Chars(), &surface)) {
            window = new FormWindow();
            window->surface = surface;
        } else {
            printf("forms: the window \"%s\" (%d x %d) could not be made\n", text.get_Chars(), width, height);
        }
    }
    created = true;
    if (controls.get() != nullptr)
        for (int i = 0; i < controls->count; ++i) {
            Control* c = controls->elements[i].get();
            if (c != nullptr && !c->created) c->Create();
        }
}

void Form::Dispose() {
    Hide();
    if (controls.get() != nullptr)
        for (int i = 0; i < controls->count; ++i)
            if (controls->elements[i].get() != nullptr) controls->elements[i]->Dispose();
    if (window != nullptr) {
        tarn::forms::FormsRuntime::instance().backend().destroy(&window->surface);
        delete window;
        window = nullptr;
    }
    image.release();
    created = false;
}

int Form::NCHitTest(int px, int py) {
    if (Frame::inCloseBox(width, px, py)) return HT_CLOSE;
    if (Frame::inCaption(width, px, py)) return HT_CAPTION;
    if (Frame::inClient(width, height, px, py)) return HT_CLIENT;
    if (px >= 0 && py >= 0 && px < Frame::outerWidth(width) && py < Frame::outerHeight(height)) return HT_BORDER;
    return HT_NOWHERE;
}

void Form::OnPaint() {
    if (window != nullptr) tarn::forms::FramePainter::paint(window->surface, width, text);
    Erase();
}

void Form::OnNCMouseDown(Pointer<MouseEventArgs>) {}

void Form::OnNCMouseUp(Pointer<MouseEventArgs> e) {
    // A click released on the close box closes the form.
    if (e.get() != nullptr && NCHitTest(e->x, e->y) == HT_CLOSE) Close();
}

void Form::OnNCMouseMove(Pointer<MouseEventArgs>) {}

void Form::Erase() {
    Graphics g(image);
    g.FillRectangle(get_BackColor(), 0, 0, width, height);
}

void Form::OnActivated(Pointer<EventArgs>) {}

void Form::OnDeactivate(Pointer<EventArgs>) {}

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
