// A message trace as Chrome trace-event JSON, the format Perfetto and
// chrome://tracing open. One process ("Tarn machine") with one track per
// program, named "name[thread-in-hex]", and a "kernel" track for the
// kernel's own part (interrupts). Every message is a "send" slice on the
// sender's track and a "receive" slice on the receiver's, joined by a flow
// arrow; a start is a slice on the parent's track with an arrow to the new
// program's track; ends, interrupts and presents are slices on the track
// of the program they concern. Times are microseconds since the trace
// started.
#pragma once

#include <string>

#include "machine/trace/trace_event.h"

namespace tarn {

// The whole trace as one JSON document.
std::string traceJson(const TraceLog& log);

// The track names of a trace: "name[thread-in-hex]", as the console tags
// a program's lines.
std::string traceTrackName(const std::string& name, uint32_t thread);

}  // namespace tarn
