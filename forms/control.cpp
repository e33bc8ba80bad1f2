/*
 * Keeps a picture for each control and gets it into the window. Setters that change the look end
 * in invalidate() or invalidateWindow(), which do nothing unless the top of the parent chain is a
 * visible form with a window. Refresh then calls ensureImage before sending WM_PAINT, so OnPaint
 * has a bitmap of the current size, and asks FormsRuntime for a present. A form with a window
 * paints straight into the window surface, while a child paints a bitmap of its own that is copied
 * in afterwards.
 */
#include "platform/managed/forms/control.h"

#include "forms/form_window.h"
#include "forms/forms_runtime.h"
#include "machine/tarnapi/window_frame.h"
#include "platform/managed/forms/form.h"

namespace System {
namespace Tarn {
namespace Forms {

using Drawing::Bitmap;
using Drawing::Color;
using Drawing::Graphics;

namespace {
const uint32_t kDefaultBackColor = 0xFFC0C0C0u;
const uint32_t kDefaultForeColor = 0xFF000000u;
}  // namespace

Control::Control()
    : x(0),
      y(0),
      width(0),
      height(0),
      visible(true),
      foreColor(kDefaultForeColor),
      backColor(kDefaultBackColor),
      backColorSet(false),
      created(false),
      mouseInside(false),
      pendingShow(false),
      parent(nullptr),
      asForm(nullptr) {}

Control::~Control() {}

String Control::get_TypeName() { return String("System.Tarn.Forms.Control", -1); }

void Control::Show() {
    if (!created) Create();
    // Must come before invalidate(), which returns early for a hidden control.
    visible = true;
    if (asForm != nullptr) {
        if (asForm->window == nullptr) return;
        Refresh();  // a whole picture first, then on screen
        tarn::forms::FormsRuntime::instance().flush(asForm);
        tarn::forms::FormsRuntime::instance().backend().show(asForm->window->surface.id, true);
    } else {
        invalidate();
    }
}

void Control::Hide() {
    visible = false;
    // visible is already false here, so a parent form's Refresh skips this control and paints over
    // its place.
    if (parent != nullptr) parent->invalidate();
}

void Control::Create() { created = true; }

void Control::Close() { Hide(); }

void Control::Dispose() {
    image.release();
    created = false;
}

Pointer<Graphics> Control::CreateGraphics() {
    ensureImage();
    return Pointer<Graphics>(new Graphics(image));
}

// The mouse cases cast e unchecked, so their senders must pass MouseEventArgs. WM_PAINT ignores e,
// which lets Refresh pass an empty pointer.
void Control::WndProc(MessageType type, Pointer<EventArgs> e) {
    switch (type) {
    case WM_PAINT: OnPaint(); break;
    case WM_CLOSE: Close(); break;
    case WM_MOUSEMOVE: OnMouseMove(StaticCast<MouseEventArgs>(e)); break;
    case WM_MOUSEDOWN: OnMouseDown(StaticCast<MouseEventArgs>(e)); break;
    case WM_MOUSEUP: OnMouseUp(StaticCast<MouseEventArgs>(e)); break;
    case WM_ACTIVATE:
        if (asForm != nullptr) asForm->OnActivated(e);
        break;
    case WM_DEACTIVATE:
        if (asForm != nullptr) asForm->OnDeactivate(e);
        break;
    }
}

int Control::NCHitTest(int px, int py) {
    // Coordinates are relative to the control and the far edges lie outside: at width 100, px 99
    // hits and px 100 does not.
    return px >= 0 && px < width && py >= 0 && py < height ? HT_CLIENT : HT_NOWHERE;
}

void Control::OnPaint() {
    Graphics g(image);
    g.FillRectangle(get_BackColor(), 0, 0, width, height);
}

void Control::OnTextChanged(Pointer<EventArgs>) {}
void Control::OnForeColorChanged(Pointer<EventArgs>) {}
void Control::OnBackColorChanged(Pointer<EventArgs>) {}
void Control::OnMouseMove(Pointer<MouseEventArgs>) {}
void Control::OnMouseDown(Pointer<MouseEventArgs>) {}
void Control::OnMouseUp(Pointer<MouseEventArgs>) {}
void Control::OnMouseEnter(Pointer<EventArgs>) {}
void Control::OnMouseLeave(Pointer<EventArgs>) {}
void Control::OnClick(Pointer<EventArgs>) {}
void Control::OnNCMouseDown(Pointer<MouseEventArgs>) {}
void Control::OnNCMouseUp(Pointer<MouseEventArgs>) {}
void Control::OnNCMouseMove(Pointer<MouseEventArgs>) {}

void Control::set_Location(Drawing::Point location) {
    x = location.x;
    y = location.y;
    if (asForm != nullptr) {
        if (asForm->window != nullptr)
            tarn::forms::FormsRuntime::instance().backend().move(asForm->window->surface.id, x, y);
    } else {
        // The whole form is repainted because the child's old place has to be covered as well as
        // its new one drawn.
        invalidateWindow();
    }
}

void Control::set_ClientSize(Drawing::Size size) {
    width = size.width;
    height = size.height;
    if (asForm != nullptr && asForm->window != nullptr) {
        tarn::forms::FormsRuntime::instance().backend().resize(&asForm->window->surface, width, height);
        image.release();  // it wrapped the old surface
    }
    invalidateWindow();
}

void Control::set_Bounds(int bx, int by, int bwidth, int bheight) {
    set_Location(Drawing::Point(bx, by));
    set_ClientSize(Drawing::Size(bwidth, bheight));
}

void Control::set_Text(String value) {
    text = value;
    if (asForm != nullptr && asForm->window != nullptr)
        tarn::forms::FormsRuntime::instance().backend().setCaption(asForm->window->surface.id, text.get_Chars());
    // The hook runs before the repaint, so whatever an override changes shows in that same paint.
    OnTextChanged(Pointer<EventArgs>(new EventArgs()));
    invalidate();
}

void Control::set_ForeColor(Color color) {
    foreColor = color;
    OnForeColorChanged(Pointer<EventArgs>(new EventArgs()));
    invalidate();
}

void Control::set_BackColor(Color color) {
    backColor = color;
    backColorSet = true;
    OnBackColorChanged(Pointer<EventArgs>(new EventArgs()));
    // Children without a colour of their own show this one too.
    if (asForm != nullptr)
        invalidateWindow();
    else
        invalidate();
}

Color Control::get_BackColor() const {
    // The lookup climbs until it meets a control with a colour set or one without a parent.
    if (!backColorSet && parent != nullptr) return parent->get_BackColor();
    return backColor;
}

void Control::Refresh() {
    if (asForm != nullptr) {
        // A form repaints its frame, its client area and every visible child.
        Form* form = asForm;
        form->ensureImage();
        form->WndProc(WM_PAINT, Pointer<EventArgs>());
        if (form->controls.get() != nullptr) {
            for (int i = 0; i < form->controls->count; ++i) {
                Control* c = form->controls->elements[i].get();
                if (c == nullptr || !c->visible) continue;
                c->ensureImage();
                c->WndProc(WM_PAINT, Pointer<EventArgs>());
                // Children are drawn in array order, so where two overlap the later one is on top.
                Graphics(form->image).DrawImage(c->image, c->x, c->y);
                // The child's newest picture has just been drawn, so the copy that showImage()
                // asked for is no longer due.
                c->pendingShow = false;
            }
        }
        tarn::forms::FormsRuntime::instance().requestPresent(form);
        return;
    }
    // A child repaints only its own bitmap here; showImage() leaves the copy into the window to
    // the next present.
    ensureImage();
    WndProc(WM_PAINT, Pointer<EventArgs>());
    showImage();
}

void Control::ensureImage() {
    const int w = width > 0 ? width : 0;
    const int h = height > 0 ? height : 0;
    if (asForm != nullptr && asForm->window != nullptr) {
        const tarn::forms::WindowSurface& s = asForm->window->surface;
        // The offset counts pixels, not bytes: with clientTop 20, clientLeft 3 and outerWidth 200
        // the client area starts at pixel 4003. The bitmap's stride is in bytes, 800 here, so each
        // row steps over the frame's columns too.
        uint32_t* client = s.pixels + tarn::WindowFrame::clientTop() * s.outerWidth + tarn::WindowFrame::clientLeft();
        if (image.get() == nullptr || image->pixels != client || image->width != w || image->height != h)
            image = new Bitmap(w, h, client, s.outerWidth * 4);
        return;
    }
    // A bitmap that borrowed its pixels is replaced even at the right size, since without a window
    // the control needs memory of its own.
    if (image.get() == nullptr || image->width != w || image->height != h || !image->ownsPixels)
        image = new Bitmap(w, h);
}

// Returns null when the topmost control is not a form, which turns the repaint requests of a
// detached control into no-ops.
Form* Control::windowForm() {
    Control* c = this;
    while (c->parent != nullptr) c = c->parent;
    return c->asForm;
}

// Repaints at once rather than marking the control for later; only the present is deferred.
void Control::invalidate() {
    Form* form = windowForm();
    if (form == nullptr || form->window == nullptr || !form->visible || !visible) return;
    Refresh();
}

// Unlike invalidate(), this does not look at the control's own visible flag, so moving a hidden
// child still repaints the form.
void Control::invalidateWindow() {
    Form* form = windowForm();
    if (form == nullptr || form->window == nullptr || !form->visible) return;
    form->Refresh();
}

void Control::showImage() {
    Form* form = windowForm();
    // A form is excluded because it has no separate picture to copy into itself.
    if (form == nullptr || form == asForm || form->window == nullptr || !form->visible || !visible) return;
    form->ensureImage();
    pendingShow = true;  // put into the window with its next present
    tarn::forms::FormsRuntime::instance().requestPresent(form);
}

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
