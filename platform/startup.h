// Program start-up. A Tarn program defines tarn_main; the platform's entry
// runs the start-up sequence around it:
//   tarnapi_initialize_memory(), setConstructorList(ctors),
//   invokeFuncList(ctors), r = user_start_impl(tarn_main),
//   invokeFuncList(dtors), return r.
#pragma once

#include <stdint.h>

#include "platform/list.h"

typedef void (*TarnFunc)();
typedef int (*TarnMainFunc)(List<char*>* args);

// A function list is the word 0xFFFFFFFF, the function pointers, then 0.
typedef uintptr_t TarnFuncList[];

void tarnapi_initialize_memory();
void setConstructorList(uintptr_t* ctors);
void invokeFuncList(uintptr_t* list);
int user_start_impl(TarnMainFunc main);

// The whole sequence, given the program's main and its argument list.
int tarnapi_start(TarnMainFunc main, List<char*>* args);

// The program's main function.
int tarn_main(List<char*>* args);
