#pragma once
// One HTTPS download, in place of WinINet. libcurl does the work with the certificate and the
// host name verified, time-outs on the connection and on the whole transfer, redirects
// followed only to HTTPS and an answer outside 2xx treated as a failure. Safe to call from any
// thread; each call is independent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace https {

// Results of Fetch, with the values the update check was written against.
inline constexpr int kOk = 0;
inline constexpr int kNoSession = -1;  // the transfer could not be set up
inline constexpr int kFailed = -2;     // no answer, a refused certificate or redirect, non-2xx

inline constexpr long kConnectTimeoutMs = 5000;
inline constexpr long kTotalTimeoutMs = 10000;
inline constexpr long kMaxRedirects = 5;

// Downloads `url` (an https address) into buffer[0 .. size): the body to its end, or its first
// `size` bytes when it is longer (the rest is not downloaded). *count receives the number of
// bytes stored, 0 on failure. kOk, kNoSession or kFailed.
int Fetch(const std::string& url, uint8_t* buffer, size_t size, size_t* count);

// Ends transfers under way within about a second and fails every later one, so that the
// process can end without a download still running; false lets them run again.
void SetAborting(bool aborting);

// The maker's web host the program was built with (CMake cache variable LUNEDRA_WEB_HOST),
// empty when none was given: then nothing is ever requested from the maker.
std::string_view WebHost();

// For tests only: the certificate authority file that verifies the server (instead of the
// system's store) and shorter time-outs. An empty file and zero time-outs restore the
// defaults.
struct TestSettings {
  std::string caFile;
  long connectTimeoutMs = 0;
  long totalTimeoutMs = 0;
};
void SetTestSettings(const TestSettings& settings);

}  // namespace https
