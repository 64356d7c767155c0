#include "app/update_check.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "platform/https_fetch.h"
#include "platform/open_url.h"

namespace {

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The program's own site: the build's host and the HTTPS layer.
WebSite DefaultSite() { return {Widen(https::WebHost()), InetFetchUrl}; }

std::mutex siteMutex;
WebSite site = DefaultSite();

// Downloads one update-information file of `size` bytes and converts it to text up to its
// first zero; false when the download failed or there is no host to ask.
bool FetchText(std::u16string_view appKey, std::u16string_view file, uint32_t size, std::u16string* text) {
  const WebSite current = CurrentWebSite();
  if (current.host.empty() || !current.fetch) return false;
  std::vector<uint8_t> bytes(size, 0);
  std::vector<char16_t> units(size, 0);
  uint32_t count = 0;
  if (current.fetch(UpdateInfoAddress(current.host, appKey, file), bytes.data(), size, &count) < 0)
    return false;
  // The whole buffer, zeros after the data included: the text ends at the first zero.
  Utf8ToUtf16(units.data(), size, bytes.data(), size);
  *text = units.data();
  return true;
}

std::u16string FetchLink(std::u16string_view appKey, std::u16string_view file, uint32_t size,
                         std::u16string fallback) {
  std::u16string text;
  return FetchText(appKey, file, size, &text) ? text : fallback;
}

// Threads started by StartWebThread. Each is joined once its body has ended (at the next
// start or wait), so that a finished thread is gone from the process and not merely counted
// down. Never destroyed: a thread still running when the program ends stays unjoined.
struct WebThread {
  std::thread thread;
  std::shared_ptr<bool> ended;  // guarded by threadsMutex
};
std::mutex threadsMutex;
std::condition_variable threadsEnded;
std::vector<WebThread>& webThreads = *new std::vector<WebThread>;

// Joins the threads whose bodies have ended; called with threadsMutex held.
void JoinEndedThreads() {
  for (auto it = webThreads.begin(); it != webThreads.end();) {
    if (*it->ended) {
      it->thread.join();
      it = webThreads.erase(it);
    } else {
      ++it;
    }
  }
}

void OpenLater(const std::shared_ptr<WindowGate>& gate, const std::u16string& link) {
  // Checked here and again by the opener: a refused address is never handed on.
  if (!open_url::IsSafeWebAddress(link)) return;
  gate->Post([link] { open_url::Open(link); });
}

}  // namespace

uint64_t GetProductVersion() { return kProductVersion; }

std::u16string VersionText(uint64_t v) {
  std::u16string text;
  for (int shift = 48; shift >= 0; shift -= 16) {
    if (shift != 48) text += u'.';
    text += Widen(std::to_string((v >> shift) & 0xFFFF));
  }
  return text;
}

int InetFetchUrl(const std::u16string& url, uint8_t* buffer, uint32_t size, uint32_t* count) {
  std::string utf8;
  for (char16_t c : url) {
    // Addresses are built from the host, the keys and the file names: ASCII only.
    if (c > 0x7F) {
      *count = 0;
      return https::kFailed;
    }
    utf8 += char(c);
  }
  size_t n = 0;
  const int result = https::Fetch(utf8, buffer, size, &n);
  *count = uint32_t(n);
  return result;
}

uint32_t Utf8DecodeChar(const uint8_t* b, size_t available, uint32_t* length) {
  *length = 1;
  if (available == 0) return 0;
  const uint32_t b0 = b[0];
  size_t need = 0;
  uint32_t value = 0;
  if ((b0 & 0xF8) == 0xF0) {
    need = 4;
    value = b0 & 7;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 3;
    value = b0 & 0xF;
  } else if ((b0 & 0xE0) == 0xC0) {
    need = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0x80 && b0 <= 0xBF) {
    // A stray continuation byte swallows the continuation bytes that follow it.
    uint32_t n = 1;
    while (n < 4 && n < available && (b[n] & 0xC0) == 0x80) ++n;
    *length = n;
    return 0xFFFFFFFF;
  } else if (b0 <= 0x7F) {
    return b0;
  } else {
    return 0;  // 0xF8..0xFF
  }
  // A sequence cut by the end of the bytes ends the text rather than reading past them.
  if (available < need) return 0;
  for (size_t i = 1; i < need; ++i) value = value << 6 | (b[i] & 0x3F);
  *length = uint32_t(need);
  return value;
}

uint32_t Utf8ToUtf16(char16_t* out, uint32_t capacity, const uint8_t* bytes, uint32_t count) {
  uint32_t stored = 0;
  uint32_t pos = 0;
  while (stored < capacity) {
    if (stored == capacity - 1 || pos >= count) {
      out[stored++] = 0;
      break;
    }
    uint32_t length = 1;
    const uint32_t code = Utf8DecodeChar(bytes + pos, count - pos, &length);
    pos += length;
    const char16_t unit = code > 0xFFFF ? u' ' : char16_t(code);
    out[stored++] = unit;
    if (unit == 0) break;
  }
  return stored;
}

uint32_t ParseUIntW(const char16_t* text, uint32_t start, uint32_t* end) {
  uint32_t i = start;
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  while (text[i] != 0 && !digit(text[i])) ++i;
  uint32_t value = 0;
  while (digit(text[i])) {
    value = value * 10u + uint32_t(text[i] - u'0');
    ++i;
  }
  *end = i;
  return value;
}

void SetWebSite(WebSite newSite) {
  std::lock_guard<std::mutex> lock(siteMutex);
  site = std::move(newSite);
}

void ResetWebSite() { SetWebSite(DefaultSite()); }

WebSite CurrentWebSite() {
  std::lock_guard<std::mutex> lock(siteMutex);
  return site;
}

std::u16string UpdateInfoAddress(std::u16string_view host, std::u16string_view appKey,
                                 std::u16string_view file) {
  std::u16string address = u"https://";
  address += host;
  address += u"/Downloads/Apps/";
  address += appKey;
  address += u"/Update_Info/";
  address += file;
  return address;
}

std::u16string MakerHomePage() {
  const std::u16string host = CurrentWebSite().host;
  return host.empty() ? std::u16string() : u"https://" + host + u"/";
}

uint64_t FetchLatestVersion(std::u16string_view appKey) {
  std::u16string text;
  if (!FetchText(appKey, u"Latest_Version.txt", kVersionFileSize, &text)) return 0;
  uint64_t fields[4];
  uint32_t at = 0;
  for (uint64_t& field : fields) field = ParseUIntW(text.c_str(), at, &at) & 0xFFFF;
  return (fields[0] << 16 | fields[1]) << 32 | (fields[2] << 16 | fields[3]);
}

std::u16string FetchLatestVersionLink(std::u16string_view appKey) {
  return FetchLink(appKey, u"Latest_Version_Link.txt", kLinkFileSize, {});
}
std::u16string FetchHelpLink(std::u16string_view appKey) {
  return FetchLink(appKey, u"Help_Link.txt", kHelpLinkFileSize, MakerHomePage());
}
std::u16string FetchHomeLink(std::u16string_view appKey) {
  return FetchLink(appKey, u"Home_Link.txt", kLinkFileSize, {});
}
std::u16string FetchSamplesLink(std::u16string_view appKey) {
  return FetchLink(appKey, u"Samples_Link.txt", kLinkFileSize, {});
}
std::u16string FetchTutorialsLink(std::u16string_view appKey) {
  return FetchLink(appKey, u"Tutorials_Link.txt", kLinkFileSize, {});
}

UpdateCheckResult CheckForUpdate() {
  const uint64_t current = GetProductVersion();
  const uint64_t latest = FetchLatestVersion(kProductKey);
  UpdateCheckResult result;
  result.currentText = std::u16string(kCurrentVersionText) + VersionText(current);
  result.latestText = kRetryText;
  if (latest != 0) result.latestText = std::u16string(kLatestVersionText) + VersionText(latest);
  if (current < latest) {
    result.latestText += kNewVersionSuffix;
    result.hasColor = true;
    result.color = kNewVersionColor;
    result.hasLink = true;
    result.link = FetchLatestVersionLink(kProductKey);
  } else if (latest != 0) {
    result.latestText = kUpToDateText;
    result.hasColor = true;
    result.color = kUpToDateColor;
    result.hasLink = true;
    result.link = FetchLatestVersionLink(kAllAppsKey);
  }
  // A link the opener would refuse is no link: a click then checks again.
  if (!open_url::IsSafeWebAddress(result.link)) result.link.clear();
  return result;
}

std::shared_ptr<WindowGate> WindowGate::Make(QObject* window) {
  return std::shared_ptr<WindowGate>(new WindowGate(window));
}

void WindowGate::Post(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!window_) return;
  // Posting under the lock: Close cannot finish, so the window cannot be destroyed, until the
  // event is queued; a queued event dies with its window.
  QMetaObject::invokeMethod(
      window_,
      [self = shared_from_this(), call = std::move(call)] {
        if (self->IsOpen()) call();
      },
      Qt::QueuedConnection);
}

void WindowGate::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = nullptr;
}

bool WindowGate::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_ != nullptr;
}

void StartWebThread(std::function<void()> body) {
  static std::once_flag quitHook;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    std::call_once(quitHook, [app] {
      QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
        https::SetAborting(true);
        WaitForWebThreads(3000);
      });
    });
  }
  std::lock_guard<std::mutex> lock(threadsMutex);
  JoinEndedThreads();
  auto ended = std::make_shared<bool>(false);
  std::thread thread([body = std::move(body), ended] {
    body();
    std::lock_guard<std::mutex> lock(threadsMutex);
    *ended = true;
    threadsEnded.notify_all();
  });
  webThreads.push_back({std::move(thread), std::move(ended)});
}

bool WaitForWebThreads(int milliseconds) {
  std::unique_lock<std::mutex> lock(threadsMutex);
  const bool ended = threadsEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), [] {
    for (const WebThread& t : webThreads)
      if (!*t.ended) return false;
    return true;
  });
  JoinEndedThreads();
  return ended;
}

void UpdateCheckThread(const std::shared_ptr<WindowGate>& gate,
                       std::function<void(const UpdateCheckResult&)> apply) {
  UpdateCheckResult result = CheckForUpdate();
  gate->Post([apply = std::move(apply), result = std::move(result)] { apply(result); });
}

void OpenHelpLinkThread(const std::shared_ptr<WindowGate>& gate) {
  OpenLater(gate, FetchHelpLink(kProductKey));
}
void OpenHomeLinkThread(const std::shared_ptr<WindowGate>& gate) {
  OpenLater(gate, FetchHomeLink(kProductKey));
}
void OpenSamplesLinkThread(const std::shared_ptr<WindowGate>& gate) {
  OpenLater(gate, FetchSamplesLink(kProductKey));
}
void OpenTutorialsLinkThread(const std::shared_ptr<WindowGate>& gate) {
  OpenLater(gate, FetchTutorialsLink(kProductKey));
}
void OpenAllAppsLinkThread(const std::shared_ptr<WindowGate>& gate) {
  OpenLater(gate, FetchLatestVersionLink(kAllAppsKey));
}
