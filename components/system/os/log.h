#pragma once
// Everything a logging call site needs:
//
//     OS_LOG(Os::GetLogContext(), Os::Log::kInformation, "bound to " << port);
//
// The level is tested on the context first, so a disabled message costs no
// text; once logging is closed the context is not touched at all (it may
// have been destroyed). Errors and process start failures carry the caller's
// stack.

#include "kivlib/text.h"
#include "os/log_context.h"
#include "os/stack_trace.h"

#include <cstdint>

#define OS_LOG(context, level, message)                                                               \
    do {                                                                                              \
        const ::Os::Log::Context& osLogContext_ = (context);                                          \
        const uint16_t osLogLevel_ = static_cast<uint16_t>(level);                                    \
        if (::Os::Log::IsOpen() && osLogContext_.IsEnabled(osLogLevel_)) {                            \
            ::kiv::text<char> osLogText_(1500);                                                       \
            osLogText_ << message;                                                                    \
            uintptr_t osLogFrames_[32];                                                               \
            const unsigned osLogFrameCount_ =                                                         \
                (osLogLevel_ & (::Os::Log::kError | ::Os::Log::kProcessStartFailure)) != 0            \
                    ? ::Os::CaptureStackTrace(osLogFrames_)                                           \
                    : 0u;                                                                             \
            osLogContext_.Log(osLogLevel_, __FILE__, __PRETTY_FUNCTION__, __LINE__, osLogFrames_,     \
                              osLogFrameCount_, osLogText_.c_str(), osLogText_.size());               \
        }                                                                                             \
    } while (0)
