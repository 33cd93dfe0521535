#pragma once

// Which sanitizer this file is compiled with. GCC announces them with __SANITIZE_*__ macros,
// Clang only through __has_feature; code that must behave differently under one asks these.

#if defined(__SANITIZE_ADDRESS__)
#define TELVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELVO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TELVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TELVO_THREAD_SANITIZER 1
#endif
#endif
