// The toolkit's process-wide state behind Application: the window system,
// the live forms (to route window events by id) and the started timers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "forms/pointer_list.h"
#include "forms/window_backend.h"
#include "platform/managed/forms/form.h"
#include "platform/managed/forms/timer.h"

namespace tarn {
namespace forms {

class FormsRuntime {
public:
    static FormsRuntime& instance();

    // Tests install their own window system before Application::Initialize;
    // null goes back to the default.
    static void installBackend(WindowBackend* backend);

    // The window system in use; made on first need.
    WindowBackend& backend();

    void addForm(System::Tarn::Forms::Form* form);
    void removeForm(System::Tarn::Forms::Form* form);
    System::Tarn::Forms::Form* formOfWindow(uint32_t window) const;
    size_t formCount() const { return forms_.size(); }

    void addTimer(System::Tarn::Forms::Timer* timer);
    void removeTimer(System::Tarn::Forms::Timer* timer);

    // Pacing: where the window system paces presents itself (the machine's
    // screen refresh), every picture is presented at once. Elsewhere a window
    // is presented at most once per presentMs (a newer picture waits in its
    // surface and goes out with the next present), and
    // DoEvents asks the window system for events at most once per pollMs.
    // Both keep kernel round trips out of the way of a program that
    // repaints as fast as it can. 0 presents and polls every time.
    static constexpr int kDefaultPresentMs = 8;
    static constexpr int kDefaultPollMs = 4;
    void setPacing(int presentMs, int pollMs);

    // The form's window has a new picture (its children's images marked
    // pendingShow are put in first); presents now when the last present is
    // old enough.
    void requestPresent(System::Tarn::Forms::Form* form);
    // Presents the window's picture now if it has an unpresented one.
    void flush(System::Tarn::Forms::Form* form);
    // Presents every window whose pacing allows it (or every one, when
    // force is set, before the program waits).
    void flushAll(bool force);
    // True when DoEvents should ask the window system for events now.
    bool pollDue();

    // Hands one window event to its form.
    void dispatch(const WindowEvent& event);
    // Raises the Tick of every timer that is due.
    void fireDueTimers();
    // Milliseconds until the next timer is due (0 if one is), -1 for none.
    int msUntilNextTimer();

    void shutdown();

private:
    WindowBackend* backend_ = nullptr;
    bool ownsBackend_ = false;
    PointerList<System::Tarn::Forms::Form> forms_;
    PointerList<System::Tarn::Forms::Timer> timers_;
    System::Tarn::Forms::Control* pressed_ = nullptr;  // got the last mouse down
    int presentMs_ = kDefaultPresentMs;
    int pollMs_ = kDefaultPollMs;
    uint64_t lastPoll_ = 0;
    bool polledOnce_ = false;
};

}  // namespace forms
}  // namespace tarn
