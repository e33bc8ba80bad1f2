#include "vantrel/gui/vantrel_view.h"

#include "vantrel/engine/vantrel_engine.h"

VantrelView::VantrelView() {
    Vantrel::startScenes();
    // The image the engine draws into must be exactly the engine's view.
    width = Vantrel::VIEW_SIZE;
    height = Vantrel::VIEW_SIZE;
}

VantrelView::~VantrelView() {}

void VantrelView::OnPaint() { Vantrel::stepFrame(reinterpret_cast<uint8_t*>(image->pixels)); }
