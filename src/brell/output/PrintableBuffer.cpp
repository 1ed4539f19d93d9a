/*
 * Collects written characters in pending_. At each line feed and each flush, it sends the
 * completed part through TextOutput::printable to the target buffer. No put area is set, so every
 * write arrives through overflow or xsputn.
 */
#include "brell/output/PrintableBuffer.h"

#include "brell/output/TextOutput.h"

namespace brell {

PrintableBuffer::PrintableBuffer(std::streambuf* target) : target_(target) {}

PrintableBuffer::~PrintableBuffer() {
    pass(true); // nothing to do about a failing target here
    target_->pubsync();
}

PrintableBuffer::int_type PrintableBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    pending_ += traits_type::to_char_type(c);
    // A failed write of the passed lines is reported as eof, which tells the stream the write
    // failed.
    if (c == '\n' && !pass(false)) {
        return traits_type::eof();
    }
    return c;
}

std::streamsize PrintableBuffer::xsputn(const char* s, std::streamsize n) {
    pending_.append(s, static_cast<std::size_t>(n));
    if (pending_.find('\n') != std::string::npos && !pass(false)) {
        return 0;
    }
    return n;
}

int PrintableBuffer::sync() {
    if (!pass(true)) {
        return -1;
    }
    return target_->pubsync();
}

bool PrintableBuffer::pass(bool all) {
    std::size_t end = pending_.size();
    if (!all) {
        // Text is passed only through the last line feed: for pending "ab\ncd", "ab\n" is passed
        // and "cd" waits for more text or a flush.
        end = pending_.rfind('\n');
        if (end == std::string::npos) {
            return true;
        }
        ++end; // through the line feed
    }
    if (end == 0) {
        return true;
    }
    const std::string clean = TextOutput::printable(std::string_view(pending_).substr(0, end), true);
    // The text is removed from pending_ before the write, so it is not retried when the write
    // fails.
    pending_.erase(0, end);
    auto written = target_->sputn(clean.data(), static_cast<std::streamsize>(clean.size()));
    return written == static_cast<std::streamsize>(clean.size());
}

} // namespace brell
