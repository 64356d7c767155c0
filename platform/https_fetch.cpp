/*
 * Runs one libcurl transfer per Fetch on a fresh easy handle, copying the body through Write into
 * the caller's buffer. The shared state is the test settings, copied under a mutex at the start of
 * each call, and the aborting flag. That flag is read before the transfer and by Progress during
 * it, so setting it stops a transfer under way.
 */
#include "platform/https_fetch.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <mutex>

#ifndef LUNEDRA_WEB_HOST
#define LUNEDRA_WEB_HOST ""
#endif

namespace https {
namespace {

std::mutex settingsMutex;
TestSettings testSettings;
std::atomic<bool> aborting{false};

// Where the body goes; `full` tells a stop because the buffer was full from a failure.
struct Sink {
  CURL* curl;
  uint8_t* buffer;
  size_t size;
  size_t count = 0;
  bool full = false;
};

bool Is2xx(long code) { return code >= 200 && code <= 299; }

// libcurl passes a size of 1, so n is the byte count. Returning less than n makes libcurl stop
// with CURLE_WRITE_ERROR.
size_t Write(char* data, size_t, size_t n, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  long code = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &code);
  if (!Is2xx(code)) return 0;  // an error page is not the file asked for
  // Example: with size 100 and count 90, a chunk of 30 stores 10 bytes, marks the sink full and
  // stops. Fetch then accepts the write error as a complete answer.
  const size_t room = sink->size - sink->count;
  const size_t taken = n < room ? n : room;
  if (taken > 0) std::memcpy(sink->buffer + sink->count, data, taken);
  sink->count += taken;
  if (taken < n) {
    // The buffer is full: stop the download here; what it holds is the answer.
    sink->full = true;
    return 0;
  }
  return n;
}

// A non-zero return makes libcurl abort the transfer under way.
int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return aborting.load() ? 1 : 0; }

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string_view WebHost() { return LUNEDRA_WEB_HOST; }

void SetAborting(bool value) { aborting.store(value); }

void SetTestSettings(const TestSettings& settings) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  testSettings = settings;
}

int Fetch(const std::string& url, uint8_t* buffer, size_t size, size_t* count) {
  *count = 0;
  if (aborting.load()) return kFailed;
  TestSettings settings;
  {
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings = testSettings;
  }
  InitOnce();
  CURL* curl = curl_easy_init();
  if (!curl) return kNoSession;

  Sink sink{curl, buffer, size};
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
  // Zero or negative test values fall back to the defaults.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   settings.connectTimeoutMs > 0 ? settings.connectTimeoutMs : kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   settings.totalTimeoutMs > 0 ? settings.totalTimeoutMs : kTotalTimeoutMs);
  // Signals cannot carry time-outs on worker threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "lunedra");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  // Without this, libcurl never calls Progress, and SetAborting could not stop a running transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode result = curl_easy_perform(curl);
  long code = 0;
  // This is the code of the last response, after any redirects.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);

  // A non-2xx answer still fails when its body was empty and libcurl reported success; *count then
  // stays 0.
  const bool complete = result == CURLE_OK || (result == CURLE_WRITE_ERROR && sink.full);
  if (!complete || !Is2xx(code)) return kFailed;
  *count = sink.count;
  return kOk;
}

}  // namespace https
