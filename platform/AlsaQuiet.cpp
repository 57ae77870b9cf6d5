#include "platform/AlsaQuiet.h"

#include <dlfcn.h>

namespace DirectX
{
namespace
{
// ALSA's error handler and the call that installs it; a null handler puts
// ALSA's own printer back. SDL loads ALSA at run time, so we do too.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void IgnoreError(const char*, int, const char*, int, const char*, ...) {}

SetErrorHandler FindSetter(void* library)
{
    return library ? reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler")) : nullptr;
}
} // namespace

AlsaQuiet::AlsaQuiet() : library(dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL))
{
    if (const SetErrorHandler set = FindSetter(library))
        set(IgnoreError);
}

AlsaQuiet::~AlsaQuiet()
{
    if (const SetErrorHandler set = FindSetter(library))
        set(nullptr);
    if (library)
        dlclose(library);
}
} // namespace DirectX
