// The plug-in's module handle, recorded when the DLL is attached.
#pragma once

#include <windows.h>

extern HINSTANCE g_hInstance;
