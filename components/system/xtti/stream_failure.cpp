/*
 * Fills a pattern's numbered markers in order: the file name, then the line when one is given,
 * then the message, or "unknown" when it is null. A tag mismatch keeps a fixed message and only
 * adds its depth.
 */
#include "xtti/stream_failure.h"

#include "kivlib/text.h"

namespace kiv {

namespace {

wstring Compose(const char16_t* pattern, const char16_t* fileName, const uint32_t* line,
                const char16_t* message)
{
    text<char16_t> composed(pattern);
    composed.arg(text<char16_t>(fileName));
    // Without a line, the message fills %2, which is why the line-less pattern has only two
    // markers.
    if (line != nullptr)
        composed.arg(*line);
    composed.arg(text<char16_t>(message != nullptr ? message : u"unknown"));
    return wstring(composed.c_str(), composed.size());
}

} // namespace

archive_failure::archive_failure(const char16_t* fileName, const char16_t* message)
    : stream_failure(Compose(u"Error file '%1': %2", fileName, nullptr, message).c_str())
{
}

archive_failure::archive_failure(const char16_t* fileName, uint32_t line, const char16_t* message)
    : stream_failure(Compose(u"Error file '%1', line %2: %3", fileName, &line, message).c_str())
{
}

tag_mismatch::tag_mismatch(int32_t depth) : stream_failure(u"runtime exception"), m_depth(depth) {}

} // namespace kiv
