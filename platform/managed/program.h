// The program pattern of a toolkit program: the toolkit supplies tarn_main,
// which copies the platform's argument list into an Array of String, runs
// Application::Initialize, the program's Main, then Application::Dispose.
#pragma once

#include "platform/list.h"
#include "platform/managed/array.h"
#include "platform/managed/system_string.h"

// Written by each toolkit program.
void Main(System::Array<System::String> args);

int tarn_main(List<char*>* args);
