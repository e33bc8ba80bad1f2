/*
 * Carries out the programs' window calls and ties the shared window manager to page tables, kernel
 * messages, the screen compositor and the mouse. windowCall and pointerMoved drive the manager,
 * which calls back into PcWindowMemory for pixels and into PcWindowEvents for messages and a
 * change flag. noteChanges turns that flag into rows to redraw, and windowsTick later composes
 * them and wakes the programs whose presents were waiting. All of this state is shared at file
 * level without locks, which holds only because the kernel runs one call or interrupt at a time.
 */
#include "window_calls.h"

#include "pc/abi/syscalls.h"
#include "kernel_core/present_clock.h"
#include "kernel_core/window_manager.h"
#include "machine/tarnapi/hosted_windows.h"
#include "framebuffer.h"
#include "ipc.h"
#include "irq_lines.h"
#include "kernel_log.h"
#include "paging.h"
#include "physical_memory.h"
#include "pit.h"
#include "process_table.h"
#include "ps2_mouse.h"
#include "scheduler.h"
#include "screen_compositor.h"
#include "text.h"
#include "trace_ring.h"
#include "user_memory.h"

namespace kernel {

namespace {

using namespace tarn_pc;
using tarn::core::PointerAction;
using tarn::core::PresentClock;
using tarn::core::Window;
using tarn::core::WindowImage;
using tarn::core::WindowManager;
using tarn::core::WindowPixels;

constexpr size_t kMaxWindows = WindowManager::kMaxWindows;

// Rounds up, so one byte past a page boundary takes another whole page; zero bytes take none.
uint32_t pagesFor(size_t bytes) { return static_cast<uint32_t>((bytes + kPageSize - 1) / kPageSize); }

// Surfaces are contiguous kernel pages, mapped into their owner at one of
// its window slots; front images are kernel pages alone.
class PcWindowMemory : public tarn::core::WindowMemory {
public:
    // The record and the slot are both found before any page is taken, so the early failures have
    // nothing to undo. On failure, out is left as it was.
    bool allocateSurface(uint32_t owner, size_t bytes, WindowPixels& out) override {
        Process* p = processTable().find(owner);
        if (p == nullptr || !p->alive() || !p->isUser() || bytes > USER_WINDOW_SLOT) return false;
        Surface* record = freeRecord();
        const uint32_t slot = freeSlot(owner);
        if (record == nullptr || slot == USER_WINDOW_SLOTS) return false;
        const uint32_t pages = pagesFor(bytes);
        const uint32_t physical = allocatePages(pages);
        if (physical == 0) return false;
        // Slot 2, for example, starts at USER_WINDOW_BASE + 2 * USER_WINDOW_SLOT. The size check
        // above keeps a surface from running into the next slot.
        const uint32_t address = USER_WINDOW_BASE + slot * USER_WINDOW_SLOT;
        for (uint32_t i = 0; i < pages; ++i) {
            if (mapPage(p->directory, address + i * kPageSize, physical + i * kPageSize,
                        kPageUser | kPageWritable | kPageBorrowed | kPageNoExecute))
                continue;
            // Mapping page i failed, so only the pages before it are mapped: a failure at i = 3
            // takes out 0, 1 and 2. They must leave the program's directory before they are freed,
            // or it could still reach memory that has a new owner.
            for (uint32_t j = 0; j < i; ++j) unmapPage(p->directory, address + j * kPageSize);
            freePages(physical, pages);
            return false;
        }
        *record = Surface{owner, slot, physical, pages};
        // The same pages under two addresses: handle is where the owning program sees them, pixels
        // is where the kernel does. Using the physical address as a pointer relies on the kernel
        // having these pages mapped one to one.
        out.handle = address;
        out.pixels = reinterpret_cast<uint32_t*>(physical);
        out.bytes = bytes;
        return true;
    }

    // No program has a front image mapped, so its handle is 0 and it needs no record. out.bytes
    // must stay unchanged, as releaseFront works out the page count from it.
    bool allocateFront(size_t bytes, WindowPixels& out) override {
        const uint32_t physical = allocatePages(pagesFor(bytes));
        if (physical == 0) return false;
        out.handle = 0;
        out.pixels = reinterpret_cast<uint32_t*>(physical);
        out.bytes = bytes;
        return true;
    }

    // Finds the record by physical address, the one value that both the manager's pixels and the
    // record hold. The pages are freed even when the owner or its directory is already gone; only
    // the unmapping is skipped then.
    void releaseSurface(const WindowPixels& surface) override {
        const uint32_t physical = reinterpret_cast<uint32_t>(surface.pixels);
        for (Surface& s : surfaces_) {
            if (s.pages == 0 || s.physical != physical) continue;
            Process* p = processTable().find(s.owner);
            if (p != nullptr && p->directory != 0)
                for (uint32_t i = 0; i < s.pages; ++i)
                    unmapPage(p->directory, USER_WINDOW_BASE + s.slot * USER_WINDOW_SLOT + i * kPageSize);
            freePages(s.physical, s.pages);
            // Zero pages marks the record unused, which also gives the owner's slot back to
            // freeSlot.
            s = Surface{};
            return;
        }
    }

    void releaseFront(const WindowPixels& front) override {
        if (front.pixels != nullptr) freePages(reinterpret_cast<uint32_t>(front.pixels), pagesFor(front.bytes));
    }

private:
    struct Surface {
        uint32_t owner = 0;
        uint32_t slot = 0;
        uint32_t physical = 0;
        uint32_t pages = 0;  // 0 = record unused
    };

    Surface* freeRecord() {
        for (Surface& s : surfaces_)
            if (s.pages == 0) return &s;
        return nullptr;
    }

    // Slots are counted per owner, since each program has its own address space: two programs can
    // both use slot 0. An owner holding 0 and 2 gets 1; USER_WINDOW_SLOTS means that none is left.
    uint32_t freeSlot(uint32_t owner) const {
        for (uint32_t slot = 0; slot < USER_WINDOW_SLOTS; ++slot) {
            bool used = false;
            for (const Surface& s : surfaces_) used = used || (s.pages != 0 && s.owner == owner && s.slot == slot);
            if (!used) return slot;
        }
        return USER_WINDOW_SLOTS;
    }

    // A resize holds the old surface and the new one for a moment.
    Surface surfaces_[kMaxWindows + 1];
};

class PcWindowEvents : public tarn::core::WindowEvents {
public:
    void windowEvent(uint32_t owner, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3) override {
        MessageInfo m{};
        m.code = code;
        m.arg1 = arg1;
        m.arg2 = arg2;
        m.arg3 = arg3;
        deliver(owner, m, kKernelThread);  // a full mailbox loses the event, as a lost click
    }
    // Only sets a flag, so several changes within one call cost a single pass of noteChanges.
    void windowsChanged() override { changed = true; }

    bool changed = false;
};

// Where each shown window was at the last look, bottom first, so that a
// change marks the rows it uncovered and the rows it covers.
struct Placement {
    uint32_t id;
    int x, y, width, height;
    // Compared along with the position, so that a new present redraws a window that has not moved.
    uint64_t presentCount;
};

PcWindowMemory memory;
PcWindowEvents events;
// Scratch tables, kept off the 16 KiB kernel stacks (the kernel runs one
// call or interrupt at a time).
Placement nowPlaced[kMaxWindows];
WindowImage images[kMaxWindows];
// Must stay below memory and events: objects in a file are constructed in the order they are
// declared.
WindowManager manager(memory, events);
PresentClock presentClock;
// By process table slot: true while presentCall sleeps, cleared by windowsTick or when the process
// ends.
bool presentWaiting[ProcessTable::kSlots] = {};
Placement placed[kMaxWindows];
size_t placedCount = 0;
PointerSprite pointerSprite;
bool mousePresent = false;  // a PS/2 mouse answered at boot
uint8_t heldButtons = 0;
uint64_t nextRefreshMicros = 0;

uint64_t nowMicros() { return nowMs() * 1000; }

void markPlacement(const Placement& p) { screenCompositor().markRows(p.y, p.y + p.height); }

void markPointer() {
    if (pointerSprite.shown)
        screenCompositor().markRows(pointerSprite.y, pointerSprite.y + ScreenCompositor::kPointerHeight);
}

bool samePlacement(const Placement& a, const Placement& b) {
    return a.id == b.id && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.presentCount == b.presentCount;
}

// After the manager changed: the rows to recompose, and the composed screen
// from the first window on.
void noteChanges() {
    if (!events.changed) return;
    events.changed = false;
    Placement* now = nowPlaced;
    size_t count = 0;
    // A window that is hidden or not yet presented has nothing on screen, so it is left out and
    // marks no rows.
    for (const Window* w : manager.stack())
        if (w->visible && w->presented())
            now[count++] = Placement{w->id, w->x, w->y, w->frontWidth, w->frontHeight, w->presentCount};
    // Compares by place in the stack, not by id, so a change of order counts as well: when A, B
    // becomes B, A, both places differ and both windows are marked. The longer list sets the end,
    // which covers windows that came or went.
    for (size_t i = 0; i < placedCount || i < count; ++i) {
        const bool hadOne = i < placedCount, hasOne = i < count;
        if (hadOne && hasOne && samePlacement(placed[i], now[i])) continue;
        if (hadOne) markPlacement(placed[i]);
        if (hasOne) markPlacement(now[i]);
    }
    for (size_t i = 0; i < count; ++i) placed[i] = now[i];
    placedCount = count;
    if (manager.count() == 0) return;
    screenCompositor().activate();
    // With the first window the pointer shows where it is, before the
    // mouse has moved: a press then lands where the user sees it.
    if (mousePresent && !pointerSprite.shown) {
        pointerSprite.shown = true;
        markPointer();
    }
}

void recompose() {
    const size_t count = manager.images(images, kMaxWindows);
    screenCompositor().collectProgramWrites();
    screenCompositor().refresh(images, count, pointerSprite);
}

// An unknown id and another program's window give the same null, so callers refuse both alike.
Window* ownWindow(Process& p, uint32_t id) {
    Window* w = manager.find(id);
    return w != nullptr && w->owner == p.thread ? w : nullptr;
}

// The caption as the caller gave it, cut to what a window keeps (the
// manager cuts it at a character boundary when it is longer).
bool copyCaption(uint32_t address, uint32_t length, char (&out)[Window::kCaptionBytes], size_t* copied) {
    *copied = 0;
    if (address == 0) return true;  // no caption
    *copied = length < Window::kCaptionBytes ? length : Window::kCaptionBytes;
    return copyFromUser(out, address, static_cast<uint32_t>(*copied));
}

// The request is checked for writing before the window is made, so a bad address fails without
// leaving a window whose id the program never learns.
uint32_t createCall(Process& p, uint32_t address) {
    WindowRequest request;
    if (!copyFromUser(&request, address, sizeof request) || !userRangeValid(address, sizeof request, true))
        return SYS_ERROR_FAULT;
    char caption[Window::kCaptionBytes];
    size_t length = 0;
    if (!copyCaption(request.caption, request.captionLength, caption, &length)) return SYS_ERROR_FAULT;
    Window* w = manager.create(p.thread, request.x, request.y, request.width, request.height, caption, length);
    if (w == nullptr) return 1;
    request.window = w->id;
    request.surface = w->surface.handle;
    noteChanges();
    return copyToUser(address, &request, sizeof request) ? 0 : SYS_ERROR_FAULT;
}

uint32_t resizeCall(Process& p, uint32_t address) {
    WindowRequest request;
    if (!copyFromUser(&request, address, sizeof request) || !userRangeValid(address, sizeof request, true))
        return SYS_ERROR_FAULT;
    Window* w = ownWindow(p, request.window);
    if (w == nullptr || !manager.resize(*w, request.width, request.height)) return 1;
    // The address can differ from before: while the old surface still holds its slot, the new one
    // has to take another.
    request.surface = w->surface.handle;
    noteChanges();
    return copyToUser(address, &request, sizeof request) ? 0 : SYS_ERROR_FAULT;
}

uint32_t captionCall(Process& p, uint32_t id, uint32_t address, uint32_t length) {
    Window* w = ownWindow(p, id);
    if (w == nullptr) return 1;
    char caption[Window::kCaptionBytes];
    size_t copied = 0;
    // Copied before the manager is touched, so a fault leaves the old caption in place.
    if (!copyCaption(address, length, caption, &copied)) return SYS_ERROR_FAULT;
    manager.setCaption(*w, caption, copied);
    noteChanges();
    return 0;
}

// The present itself is at once; the call returns at the next refresh,
// once the screen shows it.
uint32_t presentCall(Process& p, uint32_t id) {
    Window* w = ownWindow(p, id);
    if (w == nullptr || !manager.present(*w)) return 1;
    traceRing().presented(p.thread, id);
    noteChanges();
    if (!screenCompositor().active() || !presentClock.wait(p.thread, nowMicros())) return 0;
    const int slot = processTable().indexOf(&p);
    // Set before sleeping, as the loop below ends only once the flag is cleared; a wake for
    // another reason just blocks again.
    presentWaiting[slot] = true;
    while (presentWaiting[slot]) blockCurrent();
    return 0;
}

int buttonNumber(int bit) {
    static constexpr int kButtons[] = {MOUSE_BUTTON_LEFT, MOUSE_BUTTON_RIGHT, MOUSE_BUTTON_MIDDLE};
    return kButtons[bit];
}

int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

void initializeWindows() {
    screenCompositor().initialize();
    const Framebuffer& fb = framebuffer();
    pointerSprite.x = static_cast<int>(fb.width / 2);
    pointerSprite.y = static_cast<int>(fb.height / 2);
    if (!screenCompositor().available()) kernelLog().add("screen: no second page; windows are not shown");
    irqLines().reserve(kMouseIrq);  // the pointer is the kernel's: no program may claim its line
    mousePresent = initializeMouse();
    if (!mousePresent) kernelLog().add("mouse: no PS/2 mouse answers");
}

// Relies on the window calls being numbered without gaps between these two; a number outside them
// never counts as a window call.
bool isWindowCall(uint32_t number) { return number >= SYS_WINDOW_CREATE && number <= SYS_WINDOW_PRESENT; }

// Returns 0 for success, 1 for a refused request, or a SYS_ERROR value. The calls that return
// directly run noteChanges themselves; those that break share the one at the end.
uint32_t windowCall(Process& p, uint32_t number, uint32_t a, uint32_t b, uint32_t c) {
    Window* w = nullptr;
    switch (number) {
    case SYS_WINDOW_CREATE: return createCall(p, a);
    case SYS_WINDOW_RESIZE: return resizeCall(p, a);
    case SYS_WINDOW_CAPTION: return captionCall(p, a, b, c);
    case SYS_WINDOW_PRESENT: return presentCall(p, a);
    case SYS_WINDOW_DESTROY:
        // destroy takes a bare id, so ownership has to be checked first.
        if (ownWindow(p, a) == nullptr || !manager.destroy(a)) return 1;
        break;
    case SYS_WINDOW_MOVE:
        if ((w = ownWindow(p, a)) == nullptr) return 1;
        // Positions are signed: 0xFFFFFFF6 arrives as -10.
        manager.move(*w, static_cast<int32_t>(b), static_cast<int32_t>(c));
        break;
    case SYS_WINDOW_SHOW:
        if ((w = ownWindow(p, a)) == nullptr) return 1;
        manager.show(*w, b != 0);
        break;
    default: return SYS_ERROR_UNKNOWN;
    }
    noteChanges();
    return 0;
}

void windowsTick() {
    const uint64_t now = nowMicros();
    if (now < nextRefreshMicros) return;
    // Counted from now and not from the missed boundary, so a late tick leads to one refresh, not
    // a burst.
    nextRefreshMicros = PresentClock::nextTickMicros(now);
    // Composed before the waiters are answered, because a present promises that the screen shows
    // it on return.
    recompose();
    uint32_t answered[PresentClock::kMaxWaiters];
    const size_t n = presentClock.tick(now, answered);
    for (size_t i = 0; i < n; ++i) {
        Process* p = processTable().find(answered[i]);
        if (p == nullptr || !p->alive()) continue;
        presentWaiting[processTable().indexOf(p)] = false;
        wake(*p);
    }
}

void pointerMoved(int dx, int dy, uint8_t buttons) {
    const Framebuffer& fb = framebuffer();
    if (fb.physical == 0) return;
    if (dx != 0 || dy != 0 || !pointerSprite.shown) {
        // Marked before and after the move: the old rows to wipe the pointer away, the new ones to
        // draw it.
        markPointer();
        pointerSprite.x = clamp(pointerSprite.x + dx, 0, static_cast<int>(fb.width) - 1);
        pointerSprite.y = clamp(pointerSprite.y + dy, 0, static_cast<int>(fb.height) - 1);
        pointerSprite.shown = true;
        markPointer();
        screenCompositor().activate();
        // A move reports a single button, the lowest bit held. heldButtons is still the previous
        // packet's state here, so the movement counts as made before any press or release in this
        // packet.
        int held = 0;
        for (int bit = 0; bit < 3 && held == 0; ++bit)
            if (heldButtons & (1u << bit)) held = buttonNumber(bit);
        manager.pointer(pointerSprite.x, pointerSprite.y, held, PointerAction::Move);
    }
    // Each changed button gives its own event at the new position. Going from 001 to 010 sends
    // left up, then right down.
    for (int bit = 0; bit < 3; ++bit) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        if ((buttons & mask) == (heldButtons & mask)) continue;
        manager.pointer(pointerSprite.x, pointerSprite.y, buttonNumber(bit),
                        (buttons & mask) ? PointerAction::Down : PointerAction::Up);
    }
    heldButtons = buttons;
    noteChanges();
}

// Has to run while p's directory still exists, since destroying the windows unmaps their surfaces
// through it.
void windowsProcessEnded(Process& p) {
    presentClock.forget(p.thread);
    presentWaiting[processTable().indexOf(&p)] = false;
    if (manager.destroyOwnedBy(p.thread) > 0) noteChanges();
}

}  // namespace kernel
