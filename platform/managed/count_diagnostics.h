// GCC 12's use-after-free analysis cannot follow a shared count word: it
// sees a handle's release delete the object on one path and the next copy
// use it on another, though the count keeps both paths apart. The counted
// types turn that one warning off around their own code.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define TARN_COUNTED_CODE_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuse-after-free\"")
#define TARN_COUNTED_CODE_END _Pragma("GCC diagnostic pop")
#else
#define TARN_COUNTED_CODE_BEGIN
#define TARN_COUNTED_CODE_END
#endif
