// Where the renderer's finished rows go. The renderer draws a frame from
// the top row down, in short runs of rows, and hands each run over as soon
// as it is finished: a view keeps the rows where they were drawn, a screen
// converts them to its own format while they are still in the cache.
#pragma once

#include <stdint.h>

namespace Vantrel {

class RowSink {
public:
    // The 256 x 256 view to draw in place (rows 1024 bytes apart), or null
    // when the rows are drawn in the renderer's own strip and handed over.
    virtual uint8_t* view() = 0;

    // View rows top to top + count - 1 are finished, at `rows` (1024 bytes
    // apart). With a view they are its own rows.
    virtual void takeRows(int32_t top, int32_t count, const uint8_t* rows) = 0;

    // View rows top to top + count - 1 are finished and all alike: each is
    // the row at `row`, which may be the view's own row `top` (the others
    // are then still to be written) or a row of the renderer's.
    virtual void takeRepeatedRow(int32_t top, int32_t count, const uint8_t* row) = 0;

protected:
    ~RowSink() = default;
};

}  // namespace Vantrel
