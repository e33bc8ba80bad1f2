// System::Tarn::Forms::Control: the base of every visible toolkit object.
// The order of the virtual operations below is part of the toolkit's
// interface; subclasses add theirs after them.
#pragma once

#include <stdint.h>

#include "platform/managed/forms/bitmap.h"
#include "platform/managed/forms/drawing.h"
#include "platform/managed/forms/event_types.h"
#include "platform/managed/forms/graphics.h"
#include "platform/managed/object.h"
#include "platform/managed/pointer.h"
#include "platform/managed/system_string.h"

namespace System {
namespace Tarn {
namespace Forms {

class Form;
class ControlCollection;

class Control : public Object {
public:
    Control();
    ~Control() override;

    String get_TypeName() override;

    virtual void Show();
    virtual void Hide();
    virtual void Create();
    virtual void Close();
    virtual void Dispose();
    virtual Pointer<Drawing::Graphics> CreateGraphics();
    virtual void WndProc(MessageType type, Pointer<EventArgs> e);
    virtual int NCHitTest(int x, int y);
    virtual void OnPaint();
    virtual void OnTextChanged(Pointer<EventArgs> e);
    virtual void OnForeColorChanged(Pointer<EventArgs> e);
    virtual void OnBackColorChanged(Pointer<EventArgs> e);
    virtual void OnMouseMove(Pointer<MouseEventArgs> e);
    virtual void OnMouseDown(Pointer<MouseEventArgs> e);
    virtual void OnMouseUp(Pointer<MouseEventArgs> e);
    virtual void OnMouseEnter(Pointer<EventArgs> e);
    virtual void OnMouseLeave(Pointer<EventArgs> e);
    virtual void OnClick(Pointer<EventArgs> e);
    virtual void OnNCMouseDown(Pointer<MouseEventArgs> e);
    virtual void OnNCMouseUp(Pointer<MouseEventArgs> e);
    virtual void OnNCMouseMove(Pointer<MouseEventArgs> e);

    void set_Location(Drawing::Point location);
    Drawing::Point get_Location() const { return Drawing::Point(x, y); }
    void set_ClientSize(Drawing::Size size);
    Drawing::Size get_ClientSize() const { return Drawing::Size(width, height); }
    void set_Bounds(int x, int y, int width, int height);
    void set_Text(String text);
    String get_Text() const { return text; }
    void set_ForeColor(Drawing::Color color);
    Drawing::Color get_ForeColor() const { return foreColor; }
    void set_BackColor(Drawing::Color color);
    // The colour set on this control, or else its parent's.
    Drawing::Color get_BackColor() const;
    bool get_Visible() const { return visible; }
    Control* get_Parent() const { return parent; }

    // Runs OnPaint once and shows the control's image.
    void Refresh();

    // Position (a form: its window's outer frame on the screen; a child:
    // inside its parent's client area) and client size in pixels.
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    bool visible;
    // The off-screen image OnPaint draws into, width x height pixels.
    Pointer<Drawing::Bitmap> image;

    // The toolkit's own state.
    String text;
    Drawing::Color foreColor;
    Drawing::Color backColor;
    bool backColorSet;
    bool created;
    bool mouseInside;
    bool pendingShow;  // the image is newer than what its window shows
    Control* parent;   // not counted: the parent's collection holds the child
    Form* asForm;      // this control when it is a Form, else null

protected:
    // Makes the image match the control's size (before every OnPaint).
    void ensureImage();
    // The form whose window shows this control, or null.
    Form* windowForm();
    // Repaints and shows the control when its window is on screen.
    void invalidate();
    // Repaints the whole window that shows this control.
    void invalidateWindow();
    // Puts the control's image into its form's window and presents it.
    void showImage();

    friend class Form;
    friend class ControlCollection;
};

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
