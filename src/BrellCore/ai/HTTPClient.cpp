/*
 * Sends one HTTP request through libcurl's multi interface and blocks until the whole reply has
 * arrived. perform() sets up an easy handle with the request's headers, method, body and time
 * limit. It points the write and progress callbacks at a Transfer on its own stack, which collects
 * the body and watches the cancel token, then drives the multi handle until the transfer ends.
 * libcurl result codes become TransportError kinds through kindOf(), while any finished reply,
 * whatever its status, comes back as a Response. globalInit() must run before the first handle is
 * made, and the constructor makes sure it has.
 */
#include "BrellCore/ai/HTTPClient.h"

#include <cerrno>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace brell {
namespace {

// These deleters let unique_ptr free the libcurl handles on every exit from perform(), including
// each of its throws.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

using Kind = HTTPClient::TransportError::Kind;

// What the callbacks share with perform(); no exception crosses into libcurl.
struct Transfer {
    const CancelToken* cancel;
    std::string body;
    bool tooLarge = false;
    // perform() replaces this default with the smaller of the caller's limit and bodyLimit.
    std::size_t limit = HTTPClient::bodyLimit;
};

// This is the write callback. Returning a count other than bytes makes libcurl stop with a write
// error, and tooLarge tells perform() that the limit caused the stop rather than memory. Example:
// with a limit of 1,048,576 and 1,048,000 bytes already held, a 1,000-byte chunk is refused whole.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->limit) {
        transfer->tooLarge = true;
        return 0;
    }
    try {
        transfer->body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which kindOf() maps to
// cancelled, so cancellation is also seen inside curl_multi_perform and not only by the loop's own
// check.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancel->cancelled() ? 1 : 0;
}

// The listed codes decide the kind on their own. Any other code falls back to the socket's errno:
// CURLE_COULDNT_CONNECT with ENETUNREACH is offline, while the same code with ECONNREFUSED is
// failed.
Kind kindOf(CURLcode code, long osError) {
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return Kind::cancelled;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Kind::offline;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Kind::connectionLost;
    default:
        break;
    }
    if (osError == ENETUNREACH || osError == ENETDOWN) {
        return Kind::offline;
    }
    return Kind::failed;
}

// Any option that libcurl rejects ends setup with a failed TransportError carrying libcurl's
// reason.
template <class T> void set(CURL* handle, CURLoption option, T value) {
    if (CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
        throw HTTPClient::TransportError(Kind::failed,
                                         std::string("failed to set up an HTTP request: ") + curl_easy_strerror(code));
    }
}

} // namespace

// call_once makes sure that clients constructed concurrently initialise libcurl exactly once.
void HTTPClient::globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HTTPClient& HTTPClient::shared() {
    static HTTPClient client;
    return client;
}

HTTPClient::HTTPClient() {
    globalInit();
}

HTTPClient::Response HTTPClient::perform(const HTTPRequest& request, const CancelToken& cancel,
                                         std::size_t replyLimit) const {
    if (cancel.cancelled()) {
        throw TransportError(Kind::cancelled, "the HTTP request was cancelled");
    }
    Easy easy(curl_easy_init());
    Multi multi(curl_multi_init());
    if (!easy || !multi) {
        throw TransportError(Kind::failed, "failed to set up an HTTP request");
    }
    CURL* handle = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    // The caller's limit is capped by bodyLimit; for example, a 1 MiB replyLimit under the 32 MiB
    // bodyLimit gives 1,048,576.
    Transfer transfer{&cancel, {}, false, std::min(replyLimit, bodyLimit)};
    // Seconds become milliseconds, with a floor of 1. So 12 s gives 12000, and 0 or 0.0004 s gives
    // 1 rather than 0, which libcurl would read as no time limit.
    const long limitMs = std::max(1L, static_cast<long>(request.timeoutSeconds * 1000));

    HeaderList headers;
    // curl_slist_append returns the list head, which is the same pointer once the list exists. The
    // owner is released before reset so that reset does not free the list it is handed back. If
    // the append fails, the old list stays owned.
    auto addHeader = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            throw TransportError(Kind::failed, "failed to set up an HTTP request");
        }
        (void)headers.release();
        headers.reset(grown);
    };
    addHeader("Expect:"); // no "100-continue" round trip before the body
    for (const auto& [name, value] : request.headers) {
        // libcurl drops a "Name:" line whose value is blank; "Name;" sends it with its
        // empty value, so a header such as a key of spaces still goes out.
        bool blank = value.find_first_not_of(" \t") == std::string::npos;
        addHeader(blank ? name + ";" : name + ": " + value);
    }

    set(handle, CURLOPT_ERRORBUFFER, errorText);
    set(handle, CURLOPT_NOSIGNAL, 1L);
    set(handle, CURLOPT_URL, request.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
    set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    set(handle, CURLOPT_TIMEOUT_MS, limitMs);
    set(handle, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
    set(handle, CURLOPT_HTTPHEADER, headers.get());
    // POSTFIELDS uses the body's buffer in place, so request.body must stay unchanged until
    // perform() returns. The explicit size lets a body that contains zero bytes go out whole.
    // Methods other than GET and POST are sent by name.
    if (request.method == "POST") {
        set(handle, CURLOPT_POST, 1L);
        set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    } else if (request.method != "GET") {
        set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    set(handle, CURLOPT_WRITEFUNCTION, collect);
    set(handle, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(handle, CURLOPT_NOPROGRESS, 0L);
    set(handle, CURLOPT_XFERINFOFUNCTION, progress);
    set(handle, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));

    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
        throw TransportError(Kind::failed, "failed to start an HTTP request");
    }
    // The easy handle must leave the multi handle before either is cleaned up.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        // Detach is declared after easy and multi, so it is destroyed before them on every return
        // and throw.
        ~Detach() { (void)curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), handle};

    // curl_multi_perform advances the transfer without blocking. curl_multi_poll then waits up to
    // 50 ms for activity, which bounds how late the loop notices a cancellation.
    int running = 1;
    while (running > 0) {
        if (CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            throw TransportError(Kind::failed, std::string("HTTP transfer failed: ") + curl_multi_strerror(code));
        }
        if (running == 0) {
            break;
        }
        if (cancel.cancelled()) {
            throw TransportError(Kind::cancelled, "the HTTP request was cancelled");
        }
        if (CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr); code != CURLM_OK) {
            throw TransportError(Kind::failed, std::string("HTTP transfer failed: ") + curl_multi_strerror(code));
        }
    }

    // The result stays CURLE_OK unless a DONE message for this handle is found; other queued
    // messages are drained and ignored.
    CURLcode result = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            result = message->data.result;
        }
    }
    if (result != CURLE_OK) {
        // When collect() refused a chunk, its size message replaces the write error that libcurl
        // reports.
        if (transfer.tooLarge) {
            throw TransportError(Kind::failed, "the HTTP reply was larger than BRELL accepts");
        }
        long osError = 0;
        (void)curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
        // libcurl's error buffer holds more specific text when it was filled; otherwise the
        // generic text for the code is used.
        std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
        throw TransportError(kindOf(result, osError), "HTTP request failed: " + detail);
    }
    // status stays 0 when no HTTP response code was received.
    long status = 0;
    (void)curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return {static_cast<int>(status), std::move(transfer.body)};
}

} // namespace brell
