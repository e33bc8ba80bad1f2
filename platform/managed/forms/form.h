// System::Tarn::Forms::Form: a top-level window with a caption bar, a close
// box and a client area holding child controls.
#pragma once

#include "platform/managed/array_list.h"
#include "platform/managed/forms/control.h"

namespace System {
namespace Tarn {
namespace Forms {

// A form's child controls. Its first own operation is Add, as in ArrayList.
class ControlCollection : public Collections::ArrayList<Pointer<Control> > {
public:
    explicit ControlCollection(Control* owner) : owner(owner) {}
    void Add(Pointer<Control> item) override;
    void RemoveAt(int index) override;

    Control* owner;  // not counted: the owner holds the collection
};

// The toolkit's window behind a form; defined by the toolkit library.
struct FormWindow;

class Form : public Control {
public:
    Form();
    ~Form() override;

    String get_TypeName() override;

    void Hide() override;
    void Create() override;
    void Dispose() override;
    int NCHitTest(int x, int y) override;
    void OnPaint() override;
    void OnNCMouseDown(Pointer<MouseEventArgs> e) override;
    void OnNCMouseUp(Pointer<MouseEventArgs> e) override;
    void OnNCMouseMove(Pointer<MouseEventArgs> e) override;
    virtual void Erase();
    virtual void OnActivated(Pointer<EventArgs> e);
    virtual void OnDeactivate(Pointer<EventArgs> e);

    Pointer<ControlCollection> controls;
    FormWindow* window;  // null until Create, and after Dispose
};

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
