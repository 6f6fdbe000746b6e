#include "ngl/NGLContext.h"

void* NGLContext::cast(const char* token) {
    N_CAST_AS(NGLContext)
    return NObject::cast(token);
}

void NGLContext::setOptions(const NGLContextOptions& options) {
    options_ = options;
}

void NGLContext::lock() {}

void NGLContext::unlock() {}
