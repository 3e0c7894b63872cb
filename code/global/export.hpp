// VEK_API marks the declarations a shared libvek exports; everything else is
// built hidden, internals and the C++ runtime's instantiations over them.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define VEK_API __attribute__((visibility("default")))
#define VEK_HIDDEN __attribute__((visibility("hidden")))
#else
#define VEK_API
#define VEK_HIDDEN
#endif
