/*
 * Copies the arguments into Strings before the toolkit starts, and returns 0 whenever Main
 * returns, since Main yields no result.
 */
#include "platform/managed/forms/application.h"
#include "platform/managed/program.h"

int tarn_main(List<char*>* list) {
    const int n = list->size();
    System::Array<System::String> args(n);
    for (int i = 0; i < n; ++i) args[i] = list->get(i);
    System::Tarn::Forms::Application::Initialize();
    Main(args);
    System::Tarn::Forms::Application::Dispose();
    args.release();
    return 0;
}
