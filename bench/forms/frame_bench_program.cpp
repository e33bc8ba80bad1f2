// Runs on the Tarn machine: times engine frames alone, then the same frames
// through vantrel_gui's loop (Refresh and DoEvents on a real window), and
// prints both per-frame times on its console.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "platform/managed/forms/application.h"
#include "platform/managed/program.h"
#include "vantrel/engine/vantrel_engine.h"
#include "vantrel/gui/vantrel_form.h"

namespace {

const int kFrames = 1800;
const int kRounds = 5;

double nowUs() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void resetEngine() {
    Vantrel::sceneIndex = 1;
    Vantrel::sceneCountdown = 301;
    Vantrel::firstFrame = true;
}

double engineAlone(uint8_t* view) {
    resetEngine();
    Vantrel::startScenes();
    const double start = nowUs();
    for (int i = 0; i < kFrames; ++i) Vantrel::stepFrame(view);
    return (nowUs() - start) / kFrames;
}

double throughTheToolkit() {
    resetEngine();
    System::Pointer<VantrelForm> form(new VantrelForm());
    resetEngine();  // the first frame of the loop below is frame 1
    form->Show();
    resetEngine();
    Vantrel::startScenes();
    const double start = nowUs();
    for (int i = 0; i < kFrames && form->visible; ++i) {
        form->sceneView->Refresh();
        System::Tarn::Forms::Application::DoEvents();
    }
    const double perFrame = (nowUs() - start) / kFrames;
    form->Dispose();
    return perFrame;
}

}  // namespace

void Main(System::Array<System::String>) {
    uint8_t* view = static_cast<uint8_t*>(malloc(Vantrel::VIEW_BYTES));
    double engine = 1e30;
    double gui = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        const double e = engineAlone(view);
        const double g = throughTheToolkit();
        if (e < engine) engine = e;
        if (g < gui) gui = g;
    }
    free(view);
    printf("forms-bench frames=%d engine_us=%.2f gui_us=%.2f\n", kFrames, engine, gui);
}
