// System::Tarn::Forms::Timer: raises its Tick event every interval
// milliseconds while the application dispatches events.
#pragma once

#include <stdint.h>

#include "platform/managed/event_handler.h"
#include "platform/managed/object.h"

namespace System {
namespace Tarn {
namespace Forms {

class Timer : public Object {
public:
    Timer();
    ~Timer() override;

    // Stops the timer and drops its handlers.
    virtual void Dispose();

    void Start();
    void Stop();
    void set_Interval(int milliseconds) { interval = milliseconds; }
    int get_Interval() const { return interval; }
    bool get_Enabled() const { return enabled; }

    // Calls every handler of Tick with this timer as sender.
    void OnTick();

    int32_t interval;  // milliseconds
    Event Tick;

    // The toolkit's own state.
    bool enabled;
    int64_t due;  // when the next tick is due, in the application's clock
};

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
