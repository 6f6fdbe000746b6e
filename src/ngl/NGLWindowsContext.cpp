#include "ngl/NGLWindowsContext.h"

void* NGLWindowsContext::cast(const char* token) {
    N_CAST_AS(NGLWindowsContext)
    return NGLContext::cast(token);
}

void NGLWindowsContext::lock() {
    lock_.lock();
}

void NGLWindowsContext::unlock() {
    lock_.unlock();
}
