#include "platform/managed/forms/label.h"

namespace System {
namespace Tarn {
namespace Forms {

using Drawing::Graphics;

Label::Label() {
    width = 100;
    height = 23;
}

void Label::OnPaint() {
    Graphics g(image);
    g.FillRectangle(get_BackColor(), 0, 0, width, height);
    g.DrawString(text, foreColor, 0, 0);
}

}  // namespace Forms
}  // namespace Tarn
}  // namespace System
