#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kelvo/kelvo_form.h"
#include "kelvo/kelvo_palette.h"
#include "forms/forms_runtime.h"
#include "forms/toolkit_font.h"
#include "machine/tarnapi/window_frame.h"
#include "platform/managed/managed.h"
#include "tests/forms/forms_fixture.h"

using namespace System;
using namespace System::Tarn::Forms;
using tarn::forms::FormsRuntime;
using tarn::forms::ToolkitFont;
using tarn::forms::WindowEvent;

namespace {

const uint32_t kGrey = 0xFFC0C0C0u;

class KelvoTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        colorIndex = 0;
    }
};

// The colours other than the background inside the label's area of a
// presented picture.
std::set<uint32_t> labelInk(const RecordedWindow& w, size_t present) {
    std::set<uint32_t> ink;
    for (int y = 8; y < 8 + 48; ++y)
        for (int x = 20; x < 112; ++x) {  // the label runs past the client area, which clips it
            const uint32_t p = w.presents[present][static_cast<size_t>(
                (tarn::WindowFrame::clientTop() + y) * w.outerWidth() + tarn::WindowFrame::clientLeft() + x)];
            if (p != kGrey) ink.insert(p);
        }
    return ink;
}

// Leftmost inked column, inside the label, of one text line.
int firstInkColumn(const RecordedWindow& w, int line) {
    const int h = ToolkitFont::kHeight;
    for (int x = 0; x < 96; ++x)
        for (int y = line * h; y < line * h + h; ++y)
            if (w.shownClientPixel(20 + x, 8 + y) != kGrey) return x;
    return -1;
}

TEST_F(KelvoTest, TheFormIsBuiltAsTheWindowDemoNeedsIt) {
    Pointer<KelvoForm> form(new KelvoForm());
    EXPECT_EQ(form->x, 200);
    EXPECT_EQ(form->y, 64);
    EXPECT_EQ(form->width, 112);
    EXPECT_EQ(form->height, 64);
    EXPECT_TRUE(form->get_Text() == " K e l v o 0 ");
    EXPECT_EQ(form->get_BackColor().argb, kGrey);
    EXPECT_TRUE(form->get_TypeName() == "System.Tarn.Forms.Form");
    EXPECT_EQ(form->label->x, 20);
    EXPECT_EQ(form->label->y, 8);
    EXPECT_EQ(form->label->width, 96);
    EXPECT_EQ(form->label->height, 48);
    EXPECT_EQ(
        std::string(form->label->get_Text().get_Chars()),
        "\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80orz\n\xE3\x80\x80\xE3\x80\x80orz orz\n\xE3\x80\x80orz orz orz\norz orz "
        "orz orz");
    ASSERT_EQ(form->controls->count, 1);
    EXPECT_EQ(form->controls->elements[0].get(), form->label.get());
    EXPECT_EQ(form->timer->interval, 500);
    EXPECT_FALSE(form->timer->get_Enabled());  // Create starts it
    ASSERT_NE(form->timer->Tick.get(), nullptr);
    EXPECT_EQ(form->timer->Tick->count, 1);
    EXPECT_EQ(form->refCount, 2);  // ours and the tick handler's
    form->Dispose();               // drops the handler, so the form can go
    EXPECT_EQ(form->refCount, 1);
}

TEST_F(KelvoTest, EachTickShowsTheNextTextColourAndTheBackgroundIsNeverOne) {
    Pointer<KelvoForm> form(new KelvoForm());
    const uint32_t expected[] = {0xFF000000u, 0xFF800000u, 0xFF008000u, 0xFF808000u, 0xFF000080u,
                                 0xFF800080u, 0xFF008080u, 0xFF808080u, 0xFF000000u, 0xFF800000u};
    for (uint32_t colour : expected) {
        form->OnTimerTick(Pointer<Object>(form), Pointer<EventArgs>(new EventArgs()));
        EXPECT_EQ(form->label->get_ForeColor().argb, colour);
        EXPECT_GE(colorIndex, 0);
        EXPECT_LE(colorIndex, 7);
    }
    EXPECT_EQ(colorIndex, 2);
    EXPECT_EQ(paletteColor(8).argb, kGrey);
    form->Dispose();
}

void KelvoMainAlone() { Main(Array<String>(0)); }

TEST_F(KelvoTest, MainShowsTheWindowStepsTheColourPerTickAndEndsWhenClosed) {
    const uint64_t start = backend.now;
    // Closed 1.2 s in: two ticks, at 500 and 1000 ms.
    backend.script(start + 1200, WindowEvent::Close, 1);
    KelvoMainAlone();
    ASSERT_EQ(backend.windows.size(), 1u);
    const RecordedWindow& w = backend.windows[1];
    EXPECT_EQ(w.caption, " K e l v o 0 ");
    EXPECT_EQ(w.x, 200);
    EXPECT_EQ(w.y, 64);
    EXPECT_EQ(w.clientWidth, 112);
    EXPECT_EQ(w.clientHeight, 64);
    ASSERT_EQ(w.presents.size(), 3u);  // shown, then one per tick
    EXPECT_EQ(labelInk(w, 0), (std::set<uint32_t>{0xFF000000u}));
    EXPECT_EQ(labelInk(w, 1), (std::set<uint32_t>{0xFF800000u}));
    EXPECT_EQ(labelInk(w, 2), (std::set<uint32_t>{0xFF008000u}));
    EXPECT_EQ(w.shownClientPixel(0, 0), kGrey);
    EXPECT_EQ(w.shownClientPixel(111, 63), kGrey);
    // The ideographic spaces shift the shorter lines right: three, two and
    // one full-width cells, plus the blank column at the left of the glyph
    // of 'o'; the fourth line starts at the label's edge.
    const int space = ToolkitFont::kFullWidth;
    EXPECT_EQ(firstInkColumn(w, 0), 3 * space + 1);
    EXPECT_EQ(firstInkColumn(w, 1), 2 * space + 1);
    EXPECT_EQ(firstInkColumn(w, 2), space + 1);
    EXPECT_EQ(firstInkColumn(w, 3), 1);
    // Closing hid the window and Run disposed of it; the form is gone.
    EXPECT_TRUE(w.destroyed);
    EXPECT_EQ(FormsRuntime::instance().formCount(), 0u);
    EXPECT_EQ(colorIndex, 3);
}

}  // namespace
