/*
 * Turns bytes of unknown encoding into UTF-8. Well-formed UTF-8 with no NUL passes through as it
 * is. Anything else goes to ICU's detector, which must reach a confidence of 30, and is then
 * converted with stop-on-error callbacks through a UTF-16 pivot. The result is checked again for
 * well-formed UTF-8 and NULs before it is accepted. A leading UTF-8 byte order mark is dropped on
 * either path. ICU handles are owned by unique_ptrs with closing deleters, so every early return
 * releases them.
 */
#include "util/Charset.h"

#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include "util/Text.h"

namespace brell::Charset {
namespace {

// Below this ICU's detector is guessing (it gives 10 to nearly any run of bytes).
constexpr int32_t leastConfidence = 30;

// Deleters so that each early return below still closes the ICU detector or converter.
struct CloseDetector {
    void operator()(UCharsetDetector* d) const noexcept { ucsdet_close(d); }
};
struct CloseConverter {
    void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};

std::optional<std::string> detect(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, CloseDetector> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // ICU calls do nothing when status already holds a failure. That lets the single check after
    // ucsdet_detect cover ucsdet_setText as well.
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || match == nullptr) {
        return std::nullopt;
    }
    int32_t confidence = ucsdet_getConfidence(match, &status);
    const char* name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || name == nullptr || confidence < leastConfidence) {
        return std::nullopt;
    }
    return std::string(name);
}

// `bytes` read as `encoding`, as UTF-8; nothing at the first byte it cannot read.
std::optional<std::string> convert(std::string_view bytes, const std::string& encoding) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, CloseConverter> from(ucnv_open(encoding.c_str(), &status));
    // Both opens share one status. If the first fails, the second returns at once, so one check
    // covers both.
    std::unique_ptr<UConverter, CloseConverter> to(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // STOP callbacks make an illegal or unmappable sequence fail the whole conversion. Without
    // them ICU would put substitution characters in its place.
    ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Room for three UTF-8 bytes per input byte, e.g. one Windows-1252 byte becoming a 3-byte
    // character. If the output still runs out, ICU reports overflow and nothing is returned.
    std::string out(bytes.size() * 3 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    // flush and reset are true: the whole input is converted in this one call, starting from an
    // empty pivot.
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), pivot,
                   &pivotSource, &pivotTarget, pivot + 1024, true, true, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Cuts the buffer down to the bytes actually written.
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

// Removes only one UTF-8 byte order mark (EF BB BF), and only at the very start.
std::string withoutMark(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    return text;
}

} // namespace

// Example: "A" in UTF-16LE is the bytes 41 00. They are valid UTF-8, but the NUL sends them to
// detection instead.
std::optional<Decoded> toUTF8(std::string_view bytes) {
    // A NUL is no part of text: UTF-8 that holds one is UTF-16 or UTF-32 without its mark.
    const bool nul = bytes.find('\0') != std::string_view::npos;
    if (!nul && Text::isValidUTF8(bytes)) {
        return Decoded{withoutMark(std::string(bytes)), "UTF-8"};
    }
    auto encoding = detect(bytes);
    if (!encoding) {
        return std::nullopt;
    }
    auto text = convert(bytes, *encoding);
    // A NUL or ill-formed UTF-8 after conversion means the detected encoding did not fit the
    // bytes, so nothing is returned.
    if (!text || !Text::isValidUTF8(*text) || text->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return Decoded{withoutMark(std::move(*text)), *encoding};
}

} // namespace brell::Charset
