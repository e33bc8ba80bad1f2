#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/frame_painter.h"
#include "forms/toolkit_font.h"
#include "forms/utf8.h"
#include "machine/tarnapi/window_frame.h"
#include "platform/managed/managed.h"
#include "tests/forms/forms_fixture.h"
#include "tests/forms/virtual_slot.h"

using namespace System;
using namespace System::Drawing;
using namespace System::Tarn::Forms;
using tarn::forms::FormsRuntime;
using tarn::forms::FramePainter;
using tarn::forms::ToolkitFont;
using tarn::forms::ToolkitGlyph;
using tarn::forms::WindowEvent;
namespace Frame = tarn::WindowFrame;

namespace {

// Besides being set explicitly in the label test, this is the colour expected of a form whose
// background was never set.
const uint32_t kGrey = 0xFFC0C0C0u;

// A control whose every paint fills its image with the number of paints.
struct CountingView : Control {
    void OnPaint() override {
        ++paints;
        // The image size is noted apart from the control's own width and height, so a test can
        // check that the image already fits when OnPaint runs.
        imageWidth = image->width;
        imageHeight = image->height;
        // The count goes into the low bits of an opaque colour: the first paint gives 0xFF000001,
        // the fourth 0xFF000004.
        Graphics(image).FillRectangle(Color(0xFF000000u | static_cast<uint32_t>(paints)), 0, 0, width, height);
    }
    void OnMouseDown(Pointer<MouseEventArgs> e) override { events.push_back("down " + at(e)); }
    void OnMouseUp(Pointer<MouseEventArgs> e) override { events.push_back("up " + at(e)); }
    void OnClick(Pointer<EventArgs>) override { events.push_back("click"); }
    static std::string at(const Pointer<MouseEventArgs>& e) {
        return std::to_string(e->x) + "," + std::to_string(e->y) + "," + std::to_string(e->buttons);
    }
    ~CountingView() override { ++destroyed; }
    int paints = 0;
    int imageWidth = -1;
    int imageHeight = -1;
    std::vector<std::string> events;
    // Shared by all tests in the process and not reset by the fixture, so a test that reads it
    // must set it to 0 first.
    static int destroyed;
};
int CountingView::destroyed = 0;

struct CountingForm : Form {
    ~CountingForm() override { ++destroyed; }
    void OnMouseDown(Pointer<MouseEventArgs> e) override { events.push_back("form down " + CountingView::at(e)); }
    void OnTick(Pointer<Object> sender, Pointer<EventArgs>) {
        // Taken from the window system's clock, the one that scripted events are timed by, so tick
        // times can be compared exactly.
        ticks.push_back(FormsRuntime::instance().backend().nowMs());
        lastSender = sender.get();
    }
    std::vector<uint64_t> ticks;
    // A plain pointer, so remembering the sender does not raise the count that the timer test
    // checks.
    Object* lastSender = nullptr;
    std::vector<std::string> events;
    static int destroyed;
};
int CountingForm::destroyed = 0;

// Builds the form without showing it; the window appears with Show or Run. The size is that of the
// client area, and the frame and caption are added around it.
Pointer<CountingForm> makeForm(int x, int y, int w, int h, const char* caption) {
    Pointer<CountingForm> f(new CountingForm());
    f->set_Location(Point(x, y));
    f->set_ClientSize(Size(w, h));
    f->set_Text(String(caption));
    return f;
}

uint32_t outerPixel(const RecordedWindow& w, int x, int y) {
    // Reads the newest picture, stored row by row, with coordinates counted from the outer corner,
    // frame included. At least one present must have happened, since back() on an empty vector is
    // undefined.
    return w.presents.back()[static_cast<size_t>(y * w.outerWidth() + x)];
}

// Leftmost column in [x0, x1) of the last picture's caption bar that has
// caption text in it, or -1.
int firstCaptionInk(const RecordedWindow& w, int x0, int x1) {
    // Columns form the outer loop, so the first hit is the leftmost ink, whatever its row.
    for (int x = x0; x < x1; ++x)
        for (int y = Frame::kBorder; y < Frame::kBorder + Frame::kCaptionHeight; ++y)
            if (outerPixel(w, x, y) == FramePainter::kCaptionTextColor) return x;
    return -1;
}

TEST_F(FormsTest, AFormIsAWindowWithFrameCaptionAndClientAreaPresentedBeforeItShows) {
    Pointer<CountingForm> f = makeForm(200, 64, 112, 64, "\xE3\x80\x80Kelvo");
    f->set_BackColor(Color(0xFF123456u));
    EXPECT_TRUE(backend.windows.empty());  // no window before Show
    f->Show();
    ASSERT_EQ(backend.windows.size(), 1u);
    const RecordedWindow& w = backend.windows.begin()->second;
    EXPECT_EQ(w.x, 200);
    EXPECT_EQ(w.y, 64);
    EXPECT_EQ(w.clientWidth, 112);
    EXPECT_EQ(w.clientHeight, 64);
    EXPECT_EQ(w.caption, "\xE3\x80\x80Kelvo");
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(f->visible);
    ASSERT_EQ(w.presents.size(), 1u);
    EXPECT_EQ(w.presentsWhileHidden, 1);  // the whole picture was there before the window showed
    EXPECT_EQ(w.shownClientPixel(0, 0), 0xFF123456u);
    EXPECT_EQ(w.shownClientPixel(111, 63), 0xFF123456u);
    EXPECT_EQ(outerPixel(w, 0, 0), FramePainter::kBorderColor);
    EXPECT_EQ(outerPixel(w, Frame::kBorder, Frame::kBorder), FramePainter::kCaptionColor);
    EXPECT_EQ(outerPixel(w, Frame::closeBoxLeft(112), Frame::closeBoxTop()), FramePainter::kCloseBoxColor);
    // The ideographic space is a blank full-width cell: the text starts 12 pixels on.
    const int textLeft = Frame::kBorder + FramePainter::kCaptionTextLeft;
    const int ink = firstCaptionInk(w, textLeft, Frame::closeBoxLeft(112));
    // With cells 12 and 6 pixels wide, the K fills columns 12 to 17 after textLeft. Were the
    // leading space dropped, the first ink would fall in columns 0 to 5.
    EXPECT_GE(ink, textLeft + ToolkitFont::kFullWidth);
    EXPECT_LT(ink, textLeft + ToolkitFont::kFullWidth + ToolkitFont::kHalfWidth);
    EXPECT_TRUE(f->get_TypeName() == "System.Tarn.Forms.Form");
}

TEST_F(FormsTest, LabelDrawsItsLinesInItsTextColourOnTheFormsBackground) {
    Pointer<CountingForm> f = makeForm(0, 0, 100, 60, "L");
    f->set_BackColor(Color(kGrey));
    Pointer<Label> label(new Label());
    label->set_Bounds(4, 2, 40, 40);
    label->set_Text(
        String("A\n\xE3\x80\x80"
               "A\nAAAAAAAAAA"));
    label->set_ForeColor(Color(0xFF800000u));
    f->controls->Add(label);
    f->Show();
    const RecordedWindow& w = backend.windows.begin()->second;
    const ToolkitGlyph& a = ToolkitFont::glyph('A');
    ASSERT_EQ(a.width, ToolkitFont::kHalfWidth);
    const int h = ToolkitFont::kHeight;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < a.width; ++c) {
            const bool inked = (a.rows[r] >> (a.width - 1 - c)) & 1;
            const uint32_t want = inked ? 0xFF800000u : kGrey;
            EXPECT_EQ(w.shownClientPixel(4 + c, 2 + r), want) << "line 1 " << c << "," << r;
            EXPECT_EQ(w.shownClientPixel(4 + ToolkitFont::kFullWidth + c, 2 + h + r), want)
                << "line 2 " << c << "," << r;
            EXPECT_EQ(w.shownClientPixel(4 + c, 2 + h + r), kGrey);  // under the ideographic space
        }
    // The third line is cut at the label's bounds; the form shows around it.
    for (int r = 0; r < h; ++r) {
        EXPECT_EQ(w.shownClientPixel(44, 2 + 2 * h + r), kGrey);
        EXPECT_EQ(w.shownClientPixel(4 + r, 42), kGrey);
    }
    EXPECT_TRUE(label->get_TypeName() == "System.Tarn.Forms.Control");
}

TEST_F(FormsTest, RefreshRunsOnPaintOnceAndPresentsTheFinishedImage) {
    Pointer<CountingForm> f = makeForm(0, 0, 64, 64, "R");
    Pointer<CountingView> view(new CountingView());
    view->width = 8;  // written directly, as programs do
    view->height = 6;
    view->Refresh();  // no window yet: paints, shows nothing
    EXPECT_EQ(view->paints, 1);
    EXPECT_EQ(view->imageWidth, 8);
    EXPECT_EQ(view->imageHeight, 6);
    view->x = 10;
    view->y = 20;
    f->controls->Add(view);
    f->Show();
    const RecordedWindow& w = backend.windows.begin()->second;
    // Adding and showing together cost one paint, the second. The Refresh below makes the third,
    // hence the colour ending in 3.
    EXPECT_EQ(view->paints, 2);
    const size_t before = w.presents.size();
    view->Refresh();
    EXPECT_EQ(view->paints, 3);
    ASSERT_EQ(w.presents.size(), before + 1);
    EXPECT_EQ(w.shownClientPixel(10, 20), 0xFF000003u);
    // The view starts at (10, 20) and measures 8 by 6, so (17, 25) is its last pixel and column 18
    // already belongs to the form.
    EXPECT_EQ(w.shownClientPixel(17, 25), 0xFF000003u);
    EXPECT_EQ(w.shownClientPixel(18, 25), kGrey);
    // Hidden, the form still paints on Refresh but shows nothing more.
    f->Hide();
    EXPECT_FALSE(w.visible);
    view->Refresh();
    EXPECT_EQ(view->paints, 4);
    EXPECT_EQ(w.presents.size(), before + 1);
}

TEST_F(FormsTest, AWindowSystemThatPacesPresentsGetsEveryPicture) {
    // The machine's screen refresh paces presents: the toolkit's own pacing
    // steps aside once the first present says so.
    backend.pacesPresents = true;
    // The clock never moves in this test, so a 10 ms pacing would hold back all three refreshes
    // below. One present from Show and one for each refresh make 4.
    FormsRuntime::instance().setPacing(10, 5);
    Pointer<CountingForm> f = makeForm(0, 0, 16, 16, "P");
    Pointer<CountingView> view(new CountingView());
    view->set_Bounds(0, 0, 4, 4);
    f->controls->Add(view);
    f->Show();
    // The first window a test opens has id 1, the same number that scripted events use to name
    // their window.
    const RecordedWindow& w = backend.windows[1];
    ASSERT_EQ(w.presents.size(), 1u);
    for (int i = 0; i < 3; ++i) view->Refresh();
    EXPECT_EQ(w.presents.size(), 4u);  // no wait between them on the toolkit's clock
    EXPECT_EQ(w.shownClientPixel(3, 3), 0xFF000004u);
}

TEST_F(FormsTest, RepaintsFasterThanThePacingGoOutAsTheNewestWholePicture) {
    // Presents are at least 10 ms apart and event fetches at least 5 ms.
    FormsRuntime::instance().setPacing(10, 5);
    Pointer<CountingForm> f = makeForm(0, 0, 16, 16, "P");
    Pointer<CountingView> view(new CountingView());
    view->set_Bounds(0, 0, 4, 4);
    f->controls->Add(view);
    f->Show();
    const RecordedWindow& w = backend.windows[1];
    ASSERT_EQ(w.presents.size(), 1u);
    EXPECT_TRUE(w.visible);
    for (int i = 0; i < 3; ++i) view->Refresh();
    // Only presenting is paced. Each Refresh still runs OnPaint at once, so there are 4 paints but
    // one present.
    EXPECT_EQ(view->paints, 4);
    EXPECT_EQ(w.presents.size(), 1u);  // too soon for another present
    EXPECT_EQ(w.shownClientPixel(0, 0), 0xFF000001u);
    // Once 10 ms have passed, DoEvents sends out the held picture. Paints 2 and 3 never reach the
    // window, because paint 4 has replaced them.
    backend.now += 10;
    Application::DoEvents();
    ASSERT_EQ(w.presents.size(), 2u);
    EXPECT_EQ(w.shownClientPixel(3, 3), 0xFF000004u);  // the newest picture, whole

    // Events are fetched at most once per poll interval.
    backend.script(backend.now, WindowEvent::Moved, 1, 7, 9);
    // The DoEvents above already fetched events at this very time, so the move stays queued
    // although it is due, and arrives once the clock is 5 ms further on.
    Application::DoEvents();
    EXPECT_EQ(f->x, 0);
    backend.now += 5;
    Application::DoEvents();
    EXPECT_EQ(f->x, 7);

    // Before Run waits, whatever is unpresented goes out.
    view->Refresh();
    // Only 5 ms have passed since the last present, and the close comes 1 ms later. The 10 ms
    // pacing cannot run out before that, so the extra present must come from the flush ahead of
    // the wait.
    backend.script(backend.now + 1, WindowEvent::Close, 1);
    const size_t before = w.presents.size();
    Application::Run(f);
    EXPECT_EQ(w.presents.size(), before + 1);
}

TEST_F(FormsTest, TimersTickWhileRunDispatchesAndClosingTheWindowEndsRun) {
    Pointer<CountingForm> f = makeForm(0, 0, 32, 32, "T");
    Pointer<Timer> timer(new Timer());
    timer->set_Interval(500);
    AddHandler(timer->Tick, f.get(), &CountingForm::OnTick);
    timer->Start();
    const uint64_t start = backend.now;
    // The close falls between the second tick at 1000 and the third due at 1500, so exactly two
    // ticks are expected. It is scripted before window 1 exists, as Run is what shows the form.
    backend.script(start + 1250, WindowEvent::Close, 1);
    Application::Run(f);
    EXPECT_EQ(f->ticks, (std::vector<uint64_t>{start + 500, start + 1000}));
    EXPECT_EQ(f->lastSender, timer.get());
    EXPECT_FALSE(f->visible);
    EXPECT_TRUE(backend.windows[1].destroyed);  // Run disposes the form it ran
    EXPECT_EQ(timer->refCount, 1);              // the tick's sender handle is gone again
    timer->Dispose();
    EXPECT_FALSE(timer->get_Enabled());
    EXPECT_EQ(timer->Tick.get(), nullptr);
    // What remains is the handle returned by makeForm; a handler still alive would hold a second
    // reference.
    EXPECT_EQ(f->refCount, 1);  // the dropped handler let go of the form
    EXPECT_TRUE(timer->get_TypeName() == "System.Object");
}

TEST_F(FormsTest, DoEventsTakesOnlyWhatIsAlreadyThere) {
    Pointer<CountingForm> f = makeForm(0, 0, 32, 32, "D");
    Pointer<Timer> timer(new Timer());
    timer->set_Interval(100);
    AddHandler(timer->Tick, f.get(), &CountingForm::OnTick);
    f->Show();
    timer->Start();
    backend.script(backend.now, WindowEvent::Moved, 1, 50, 60);
    // Due 100 ms from now, together with the first tick, so the first DoEvents must leave both
    // alone.
    backend.script(backend.now + 100, WindowEvent::Close, 1);
    const uint64_t before = backend.now;
    Application::DoEvents();
    EXPECT_EQ(backend.now, before);  // did not wait
    EXPECT_EQ(f->x, 50);
    EXPECT_EQ(f->y, 60);
    EXPECT_TRUE(f->visible);
    EXPECT_TRUE(f->ticks.empty());
    // Moving the clock makes the tick and the close due at once. A single DoEvents must handle
    // both, and the closing must not cost the tick.
    backend.now += 100;
    Application::DoEvents();
    EXPECT_FALSE(f->visible);
    EXPECT_EQ(f->ticks.size(), 1u);
    timer->Dispose();
}

TEST_F(FormsTest, MouseEventsGoToTheChildUnderThePointerInItsOwnCoordinates) {
    Pointer<CountingForm> f = makeForm(0, 0, 64, 64, "M");
    Pointer<CountingView> view(new CountingView());
    view->set_Bounds(10, 10, 20, 20);
    f->controls->Add(view);
    f->Show();
    // The view's corner is at (10, 10), so the press at (15, 12) reaches it as (5, 2). Releasing
    // over the same view adds a click after the up event.
    backend.script(backend.now, WindowEvent::MouseDown, 1, 15, 12, 1);
    backend.script(backend.now, WindowEvent::MouseUp, 1, 16, 13, 1);
    // The view ends before column 30, so this press lands on the form itself, whose coordinates
    // need no shift.
    backend.script(backend.now, WindowEvent::MouseDown, 1, 40, 41, 2);
    Application::DoEvents();
    EXPECT_EQ(view->events, (std::vector<std::string>{"down 5,2,1", "up 6,3,1", "click"}));
    EXPECT_EQ(f->events, (std::vector<std::string>{"form down 40,41,2"}));
}

TEST_F(FormsTest, ReleasingTheLastHandleToAFormDeletesItAndItsChildren) {
    CountingForm::destroyed = 0;
    CountingView::destroyed = 0;
    Pointer<CountingForm> f = makeForm(0, 0, 32, 32, "X");
    // The collection is the only holder of this view, so it dies with the form. The next one
    // outlives the form through its local handle.
    f->controls->Add(Pointer<Control>(new CountingView()));
    Pointer<CountingView> kept(new CountingView());
    f->controls->Add(kept);
    EXPECT_EQ(kept->refCount, 2);
    EXPECT_EQ(kept->get_Parent(), f.get());
    f->Show();
    EXPECT_EQ(FormsRuntime::instance().formCount(), 1u);
    // The child's link to its parent adds no reference: this release deletes the form even though
    // kept is still alive.
    f.release();
    EXPECT_EQ(CountingForm::destroyed, 1);
    EXPECT_EQ(CountingView::destroyed, 1);
    EXPECT_EQ(kept->refCount, 1);
    // A child that outlives its form must lose the link, or it would be left pointing at a deleted
    // object.
    EXPECT_EQ(kept->get_Parent(), nullptr);
    EXPECT_TRUE(backend.windows[1].destroyed);
    EXPECT_EQ(FormsRuntime::instance().formCount(), 0u);
}

// Pins the place of each virtual method in its class's table. Adding, removing or moving a virtual
// declaration shifts the later ones, and a caller built against the old order would then reach the
// wrong method.
TEST(FormsLayoutTest, VirtualOperationsKeepTheirOrder) {
    struct Case {
        const char* name;
        long slot;
        long expected;
    };
    // An override keeps the slot of the method it replaces, so Form::Hide stays at 5 and the
    // OnPaint overrides at 12. New methods follow the base's last slot: Control ends at 24, so
    // Form::Erase gets 25. Control, Timer and ControlCollection each begin their own at 4.
    const Case cases[] = {
        {"Control::get_TypeName", virtualSlot(&Control::get_TypeName), 0},
        {"Control::Show", virtualSlot(&Control::Show), 4},
        {"Control::Hide", virtualSlot(&Control::Hide), 5},
        {"Control::Create", virtualSlot(&Control::Create), 6},
        {"Control::Close", virtualSlot(&Control::Close), 7},
        {"Control::Dispose", virtualSlot(&Control::Dispose), 8},
        {"Control::CreateGraphics", virtualSlot(&Control::CreateGraphics), 9},
        {"Control::WndProc", virtualSlot(&Control::WndProc), 10},
        {"Control::NCHitTest", virtualSlot(&Control::NCHitTest), 11},
        {"Control::OnPaint", virtualSlot(&Control::OnPaint), 12},
        {"Control::OnTextChanged", virtualSlot(&Control::OnTextChanged), 13},
        {"Control::OnForeColorChanged", virtualSlot(&Control::OnForeColorChanged), 14},
        {"Control::OnBackColorChanged", virtualSlot(&Control::OnBackColorChanged), 15},
        {"Control::OnMouseMove", virtualSlot(&Control::OnMouseMove), 16},
        {"Control::OnMouseDown", virtualSlot(&Control::OnMouseDown), 17},
        {"Control::OnMouseUp", virtualSlot(&Control::OnMouseUp), 18},
        {"Control::OnMouseEnter", virtualSlot(&Control::OnMouseEnter), 19},
        {"Control::OnMouseLeave", virtualSlot(&Control::OnMouseLeave), 20},
        {"Control::OnClick", virtualSlot(&Control::OnClick), 21},
        {"Control::OnNCMouseDown", virtualSlot(&Control::OnNCMouseDown), 22},
        {"Control::OnNCMouseUp", virtualSlot(&Control::OnNCMouseUp), 23},
        {"Control::OnNCMouseMove", virtualSlot(&Control::OnNCMouseMove), 24},
        {"Form::Hide", virtualSlot(&Form::Hide), 5},
        {"Form::OnPaint", virtualSlot(&Form::OnPaint), 12},
        {"Form::Erase", virtualSlot(&Form::Erase), 25},
        {"Form::OnActivated", virtualSlot(&Form::OnActivated), 26},
        {"Form::OnDeactivate", virtualSlot(&Form::OnDeactivate), 27},
        {"Label::OnPaint", virtualSlot(&Label::OnPaint), 12},
        {"Timer::Dispose", virtualSlot(&Timer::Dispose), 4},
        {"ControlCollection::Add", virtualSlot(&ControlCollection::Add), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

TEST(ToolkitFontTest, DecodesUtf8) {
    // Characters of one, three, two and four bytes come first, then a byte that can never occur in
    // UTF-8, then a three-byte sequence cut after two. Each bad byte yields its own U+FFFD, so the
    // cut sequence gives two and the total is seven.
    const char text[] = "a\xE3\x80\x80\xC3\xA9\xF0\x9F\x98\x80\xFF\xE3\x80";
    // Leaves out the terminating zero, so the last sequence really ends at the limit given to the
    // decoder.
    const int n = static_cast<int>(sizeof text) - 1;
    std::vector<uint32_t> got;
    int pos = 0;
    while (pos < n) got.push_back(tarn::forms::decodeUtf8(text, n, &pos));
    EXPECT_EQ(got, (std::vector<uint32_t>{'a', 0x3000, 0xE9, 0x1F600, 0xFFFD, 0xFFFD, 0xFFFD}));
}

// The table holds Latin half width and the kana, U+3000 and the kanji the
// tests draw full width; anything else is a box of the width it would take.
TEST(ToolkitFontTest, CoversLatinAndKanaAndFallsBackToBoxesOfTheRightWidth) {
    struct Case {
        uint32_t codePoint;
        bool covered;
        int width;
    };
    const Case cases[] = {
        {' ', true, 6},     {'0', true, 6},      {'~', true, 6},      {0xE9, true, 6},   {0x3000, true, 12},
        {0x3042, true, 12}, {0x30F3, true, 12},  {0x65E5, true, 12},  {0xFF71, true, 6}, {0xFF21, true, 12},
        {0x0401, false, 6}, {0x4E00, false, 12}, {0xAC00, false, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolkitFont::covers(c.codePoint), c.covered) << std::hex << c.codePoint;
        const ToolkitGlyph& g = ToolkitFont::glyph(c.codePoint);
        EXPECT_EQ(g.width, c.width) << std::hex << c.codePoint;
        bool ink = false;
        for (uint16_t row : g.rows) {
            EXPECT_EQ(row >> g.width, 0) << std::hex << c.codePoint;  // nothing beyond the cell
            ink = ink || row != 0;
        }
        EXPECT_EQ(ink, c.codePoint != ' ' && c.codePoint != 0x3000) << std::hex << c.codePoint;
    }
    for (int i = 1; i < tarn::forms::kToolkitGlyphCount; ++i)
        ASSERT_LT(tarn::forms::kToolkitGlyphs[i - 1].codePoint, tarn::forms::kToolkitGlyphs[i].codePoint);
}

}  // namespace
