#pragma once
// GTK is loaded with wx: its functions are looked up in the loaded library, so the program needs
// no GTK development headers for the few calls wx does not wrap.

#include <dlfcn.h>

// The loaded toolkit's function name as a pointer of type Function; null when it is not there.
template <class Function>
Function GtkCall(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}
