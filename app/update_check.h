#pragma once
// The update check and the Help menu's web links. Small UTF-8 text files on the maker's web
// site name the newest version and the addresses of the help, home, samples, tutorials and
// all-apps pages; each is fetched on a worker thread of its own, and what the window shows or
// opens is handed back to the window thread through a WindowGate.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class QObject;

// Version 1.0.0.30 as four 16-bit fields, major in the highest.
inline constexpr uint64_t kProductVersion = 0x000100000000001EULL;
uint64_t GetProductVersion();
// "1.0.0.30": the four fields in decimal, joined by dots.
std::u16string VersionText(uint64_t version);

inline constexpr std::u16string_view kProductKey = u"Lunedra";
inline constexpr std::u16string_view kAllAppsKey = u"__AllApps__";

// Buffer sizes of the update-information files.
inline constexpr uint32_t kVersionFileSize = 128;
inline constexpr uint32_t kHelpLinkFileSize = 4096;
inline constexpr uint32_t kLinkFileSize = 16384;

// Label texts and colours (TColor, 0x00BBGGRR).
inline constexpr std::u16string_view kCurrentVersionText = u"Current Version : ";
inline constexpr std::u16string_view kLatestVersionText = u"Latest  Version : ";
inline constexpr std::u16string_view kRetryText = u"Retry Check For Update";
inline constexpr std::u16string_view kNewVersionSuffix = u"\r\n    Now availble";
inline constexpr std::u16string_view kUpToDateText = u"You'r up to date\r\n See our other apps...";
inline constexpr std::u16string_view kCheckingText = u"        ...        ";
inline constexpr uint32_t kNewVersionColor = 0xFFA030;
inline constexpr uint32_t kUpToDateColor = 0x00C080;

// One download of `url` into buffer[0 .. size) through the HTTPS layer: 0 when the file was
// read (count = bytes stored), -1 when no session could be made, -2 when the address could
// not be read (refused, no answer, an answer outside 2xx).
int InetFetchUrl(const std::u16string& url, uint8_t* buffer, uint32_t size, uint32_t* count);

// The code point of the UTF-8 sequence at bytes[0 .. available) and, in *length, the bytes it
// takes. A stray continuation byte gives 0xFFFFFFFF and covers the continuation bytes after
// it (at most 4 in all). A byte 0xF8..0xFF, a zero byte, no bytes at all or a sequence cut by
// the end of the bytes give 0, which ends a conversion.
uint32_t Utf8DecodeChar(const uint8_t* bytes, size_t available, uint32_t* length);

// Converts bytes[0 .. count) into at most `capacity` units, one per code point (code points
// above 0xFFFF and stray bytes become a blank), stopping after a stored 0 or when the bytes
// are used up. The result is always terminated within the capacity: a conversion that fills
// it stores 0 in its last unit. Returns the number of units stored, the 0 included.
uint32_t Utf8ToUtf16(char16_t* out, uint32_t capacity, const uint8_t* bytes, uint32_t count);

// Skips from text[start] every unit that is not a decimal digit, then reads the run of digits
// (unsigned 32 bits, wrapping); *end = the index after the run. A zero unit met first gives 0
// with *end at that zero, so that later scans stop there too.
uint32_t ParseUIntW(const char16_t* text, uint32_t start, uint32_t* end);

// Where the fetchers ask: the maker's host and the download function. The program uses the
// build's host and InetFetchUrl; tests install their own. With an empty host nothing is
// requested and every fetch fails.
using FetchFunction =
    std::function<int(const std::u16string& url, uint8_t* buffer, uint32_t size, uint32_t* count)>;
struct WebSite {
  std::u16string host;
  FetchFunction fetch;
};
void SetWebSite(WebSite site);
void ResetWebSite();
WebSite CurrentWebSite();

// "https://<host>/Downloads/Apps/<key>/Update_Info/<file>".
std::u16string UpdateInfoAddress(std::u16string_view host, std::u16string_view appKey,
                                 std::u16string_view file);
// The maker's home page, "https://<host>/", or empty without a host.
std::u16string MakerHomePage();

// The fetchers, run on a worker thread. On failure: version 0; the help link falls back to
// the maker's home page; the other links are empty.
uint64_t FetchLatestVersion(std::u16string_view appKey);
std::u16string FetchLatestVersionLink(std::u16string_view appKey);
std::u16string FetchHelpLink(std::u16string_view appKey);
std::u16string FetchHomeLink(std::u16string_view appKey);
std::u16string FetchSamplesLink(std::u16string_view appKey);
std::u16string FetchTutorialsLink(std::u16string_view appKey);

// What one update check gives the window: both captions always, the latest label's colour
// and the download link only when the check found a version.
struct UpdateCheckResult {
  std::u16string currentText;
  std::u16string latestText;
  bool hasColor = false;
  uint32_t color = 0;  // TColor
  bool hasLink = false;
  std::u16string link;  // empty when the fetched link was missing or not a safe web address
};
// The update check's work, on a worker thread.
UpdateCheckResult CheckForUpdate();

// Hands calls from worker threads to the thread of a window, until the window closes. A call
// posted after Close, or still queued when Close comes, never runs. Shared by the window and
// its workers, so it outlives whichever ends last.
class WindowGate : public std::enable_shared_from_this<WindowGate> {
 public:
  static std::shared_ptr<WindowGate> Make(QObject* window);
  // From any thread: runs `call` on the window's thread later, unless the gate has closed.
  void Post(std::function<void()> call);
  // On the window's thread, when closing starts or before the window is destroyed.
  void Close();
  bool IsOpen() const;

 private:
  explicit WindowGate(QObject* window) : window_(window) {}
  mutable std::mutex mutex_;
  QObject* window_;
};

// Starts `body` on a thread of its own, joined once it has ended. When the application is about to quit,
// downloads under way are aborted and the quit waits (a few seconds at most) for these
// threads to end, so that none is inside the network library while the process ends.
void StartWebThread(std::function<void()> body);
// Waits until no thread started above is running, at most `milliseconds`, and joins those that
// have ended; true when none is running.
bool WaitForWebThreads(int milliseconds);

// Bodies of the update-check and link threads. The update check posts its result to
// `apply`; the link threads post the opening of the fetched address (when it is a safe web
// address; otherwise nothing is opened).
void UpdateCheckThread(const std::shared_ptr<WindowGate>& gate,
                       std::function<void(const UpdateCheckResult&)> apply);
void OpenHelpLinkThread(const std::shared_ptr<WindowGate>& gate);
void OpenHomeLinkThread(const std::shared_ptr<WindowGate>& gate);
void OpenSamplesLinkThread(const std::shared_ptr<WindowGate>& gate);
void OpenTutorialsLinkThread(const std::shared_ptr<WindowGate>& gate);
void OpenAllAppsLinkThread(const std::shared_ptr<WindowGate>& gate);
