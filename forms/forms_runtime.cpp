#include "forms/forms_runtime.h"

#include <stdio.h>

#include "forms/form_window.h"
#include "forms/null_window_backend.h"
#include "platform/managed/forms/graphics.h"

namespace tarn {
namespace forms {

using System::EventArgs;
using System::Pointer;
using System::Tarn::Forms::Control;
using System::Tarn::Forms::Form;
using System::Tarn::Forms::MouseEventArgs;
using System::Tarn::Forms::Timer;

namespace {
WindowBackend* installed = nullptr;
}

FormsRuntime& FormsRuntime::instance() {
    static FormsRuntime runtime;
    return runtime;
}

void FormsRuntime::installBackend(WindowBackend* backend) {
    FormsRuntime& r = instance();
    installed = backend;
    if (r.ownsBackend_) delete r.backend_;
    r.backend_ = nullptr;
    r.ownsBackend_ = false;
}

WindowBackend& FormsRuntime::backend() {
    if (backend_ == nullptr) {
        if (installed != nullptr) {
            backend_ = installed;
        } else if (makeDefaultWindowBackend != nullptr) {
            backend_ = makeDefaultWindowBackend();
            ownsBackend_ = true;
        }
        if (backend_ == nullptr) {
            printf("forms: no window system; windows stay off screen\n");
            backend_ = new NullWindowBackend();
            ownsBackend_ = true;
        }
    }
    return *backend_;
}

void FormsRuntime::addForm(Form* form) {
    if (!forms_.add(form)) printf("forms: out of memory for the form list\n");
}

void FormsRuntime::removeForm(Form* form) {
    forms_.remove(form);
    if (pressed_ == form) pressed_ = nullptr;
}

Form* FormsRuntime::formOfWindow(uint32_t window) const {
    for (size_t i = 0; i < forms_.size(); ++i) {
        Form* f = forms_[i];
        if (f->window != nullptr && f->window->surface.id == window) return f;
    }
    return nullptr;
}

void FormsRuntime::setPacing(int presentMs, int pollMs) {
    presentMs_ = presentMs;
    pollMs_ = pollMs;
}

void FormsRuntime::requestPresent(Form* form) {
    if (form->window == nullptr) return;
    form->window->dirty = true;
    const uint64_t now = backend().nowMs();
    if (form->window->paced || presentMs_ <= 0 || form->window->lastPresent == 0 ||
        now - form->window->lastPresent >= static_cast<uint64_t>(presentMs_))
        flush(form);
}

void FormsRuntime::flush(Form* form) {
    System::Tarn::Forms::FormWindow* w = form->window;
    if (w == nullptr || !w->dirty) return;
    if (form->controls.get() != nullptr) {
        for (int i = 0; i < form->controls->count; ++i) {
            Control* c = form->controls->elements[i].get();
            if (c == nullptr || !c->pendingShow) continue;
            c->pendingShow = false;
            if (c->visible && c->image.get() != nullptr)
                System::Drawing::Graphics(form->image).DrawImage(c->image, c->x, c->y);
        }
    }
    w->dirty = false;
    w->lastPresent = backend().nowMs();
    if (w->lastPresent == 0) w->lastPresent = 1;  // 0 means never
    w->paced = backend().present(w->surface.id);
}

void FormsRuntime::flushAll(bool force) {
    const uint64_t now = backend().nowMs();
    for (size_t i = 0; i < forms_.size(); ++i) {
        Form* f = forms_[i];
        if (f->window == nullptr || !f->window->dirty) continue;
        if (force || f->window->paced || presentMs_ <= 0 ||
            now - f->window->lastPresent >= static_cast<uint64_t>(presentMs_))
            flush(f);
    }
}

bool FormsRuntime::pollDue() {
    const uint64_t now = backend().nowMs();
    if (pollMs_ > 0 && polledOnce_ && now - lastPoll_ < static_cast<uint64_t>(pollMs_)) return false;
    polledOnce_ = true;
    lastPoll_ = now;
    return true;
}

void FormsRuntime::addTimer(Timer* timer) {
    if (!timers_.contains(timer) && !timers_.add(timer)) printf("forms: out of memory for the timer list\n");
}

void FormsRuntime::removeTimer(Timer* timer) { timers_.remove(timer); }

namespace {

// The visible child of the form under a client point, or the form itself.
Control* controlAt(Form* form, int x, int y, int* localX, int* localY) {
    *localX = x;
    *localY = y;
    if (form->controls.get() == nullptr) return form;
    for (int i = form->controls->count - 1; i >= 0; --i) {
        Control* c = form->controls->elements[i].get();
        if (c == nullptr || !c->visible) continue;
        if (x >= c->x && x < c->x + c->width && y >= c->y && y < c->y + c->height) {
            *localX = x - c->x;
            *localY = y - c->y;
            return c;
        }
    }
    return form;
}

}  // namespace

void FormsRuntime::dispatch(const WindowEvent& event) {
    Form* form = formOfWindow(event.window);
    if (form == nullptr) return;
    switch (event.kind) {
    case WindowEvent::Close: form->WndProc(System::Tarn::Forms::WM_CLOSE, Pointer<EventArgs>(new EventArgs())); break;
    case WindowEvent::Moved:
        form->x = event.x;
        form->y = event.y;
        break;
    case WindowEvent::MouseDown:
    case WindowEvent::MouseUp:
    case WindowEvent::MouseMove: {
        int lx = 0;
        int ly = 0;
        Control* target = controlAt(form, event.x, event.y, &lx, &ly);
        // Enter and leave follow the pointer between the form and its children.
        if (form->controls.get() != nullptr) {
            for (int i = 0; i < form->controls->count; ++i) {
                Control* c = form->controls->elements[i].get();
                if (c == nullptr) continue;
                const bool inside = c == target;
                if (inside != c->mouseInside) {
                    c->mouseInside = inside;
                    if (inside)
                        c->OnMouseEnter(Pointer<EventArgs>(new EventArgs()));
                    else
                        c->OnMouseLeave(Pointer<EventArgs>(new EventArgs()));
                }
            }
        }
        Pointer<EventArgs> args(new MouseEventArgs(lx, ly, event.button));
        if (event.kind == WindowEvent::MouseDown) {
            pressed_ = target;
            target->WndProc(System::Tarn::Forms::WM_MOUSEDOWN, args);
        } else if (event.kind == WindowEvent::MouseUp) {
            target->WndProc(System::Tarn::Forms::WM_MOUSEUP, args);
            if (pressed_ == target) target->OnClick(Pointer<EventArgs>(new EventArgs()));
            pressed_ = nullptr;
        } else {
            target->WndProc(System::Tarn::Forms::WM_MOUSEMOVE, args);
        }
        break;
    }
    }
}

void FormsRuntime::fireDueTimers() {
    if (timers_.empty()) return;
    const int64_t now = static_cast<int64_t>(backend().nowMs());
    // A handler may start or stop timers: work on a copy, and skip any
    // timer that has gone meanwhile.
    PointerList<Timer> due;
    for (size_t i = 0; i < timers_.size(); ++i) {
        Timer* t = timers_[i];
        if (t->enabled && t->due <= now && !due.add(t)) break;  // the rest wait for the next round
    }
    for (size_t i = 0; i < due.size(); ++i) {
        Timer* t = due[i];
        if (!timers_.contains(t) || !t->enabled) continue;
        const int interval = t->interval > 0 ? t->interval : 1;
        t->due += interval;
        if (t->due <= now) t->due = now + interval;  // never a burst of late ticks
        t->OnTick();
    }
}

int FormsRuntime::msUntilNextTimer() {
    if (timers_.empty()) return -1;
    const int64_t now = static_cast<int64_t>(backend().nowMs());
    int64_t best = -1;
    for (size_t i = 0; i < timers_.size(); ++i) {
        const Timer* t = timers_[i];
        if (!t->enabled) continue;
        const int64_t wait = t->due > now ? t->due - now : 0;
        if (best < 0 || wait < best) best = wait;
    }
    return static_cast<int>(best);
}

void FormsRuntime::shutdown() {
    timers_.clear();
    // Forms still alive keep their state but lose their windows.
    for (size_t i = 0; i < forms_.size(); ++i) {
        Form* f = forms_[i];
        if (f->window == nullptr) continue;
        if (backend_ != nullptr) backend_->destroy(&f->window->surface);
        delete f->window;
        f->window = nullptr;
        f->image.release();
        f->visible = false;
    }
    pressed_ = nullptr;
    if (ownsBackend_) delete backend_;
    backend_ = nullptr;
    ownsBackend_ = false;
}

}  // namespace forms
}  // namespace tarn
