// The update check's texts are downloaded from the maker's web site, so any bytes may come:
// converting them must stay inside both buffers and end the text within its capacity; a
// version read from them is shown as a text that reads back as the same version; what the
// check gives the window follows from that version alone; and a link is either refused or an
// address the opener accepts. Every file served holds the input's bytes (cut to the file's
// buffer size).
#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/update_check.h"
#include "platform/open_url.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<uint8_t>& Served() {
  static std::vector<uint8_t> bytes;
  return bytes;
}

int ServeInput(const std::u16string&, uint8_t* buffer, uint32_t size, uint32_t* count) {
  const std::vector<uint8_t>& bytes = Served();
  *count = uint32_t(std::min<size_t>(bytes.size(), size));
  std::copy_n(bytes.begin(), *count, buffer);
  return 0;
}

// Walks the bytes as the conversion does, each step given only the bytes that are left (a
// copy of exactly that size, so a read past them is caught).
void CheckDecodeSteps(const std::vector<uint8_t>& bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const std::vector<uint8_t> rest(bytes.begin() + long(pos), bytes.end());
    uint32_t length = 0;
    const uint32_t code = Utf8DecodeChar(rest.data(), rest.size(), &length);
    Check(length >= 1 && length <= 4 && length <= rest.size());
    if (code == 0) break;
    pos += length;
  }
}

// The conversion into a buffer of exactly `capacity` units: terminated within it, with no
// zero before the terminator.
void CheckConversion(const std::vector<uint8_t>& bytes, uint32_t capacity) {
  std::vector<char16_t> out(capacity);
  const uint32_t stored = Utf8ToUtf16(out.data(), capacity, bytes.data(), uint32_t(bytes.size()));
  Check(stored >= 1 && stored <= capacity && out[stored - 1] == 0);
  Check(std::find(out.begin(), out.begin() + stored - 1, u'\0') == out.begin() + stored - 1);
}

void CheckLink(const std::u16string& link, uint32_t fileSize) {
  Check(link.size() < fileSize && link.find(u'\0') == std::u16string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  // The program checks with its application object made; it gets the program's name alone,
  // as libFuzzer's options are not the application's.
  static int appArgc = 1;
  static char* appArgv[] = {(*argv)[0], nullptr};
  static QCoreApplication app(appArgc, appArgv);
  SetWebSite({u"updates.example.test", ServeInput});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLinkFileSize) return 0;
  std::vector<uint8_t>& served = Served();
  served.assign(data, data + size);
  CheckDecodeSteps(served);
  for (uint32_t capacity : {1u, 2u, 3u, 5u, kVersionFileSize, uint32_t(size) + 1})
    CheckConversion(served, capacity);

  const uint64_t latest = FetchLatestVersion(kProductKey);
  const UpdateCheckResult result = CheckForUpdate();
  Check(result.currentText == std::u16string(kCurrentVersionText) + VersionText(kProductVersion));
  if (latest == 0) {
    Check(result.latestText == kRetryText && !result.hasColor && !result.hasLink && result.link.empty());
  } else {
    Check(result.hasColor && result.hasLink);
    Check(result.color == (latest > kProductVersion ? kNewVersionColor : kUpToDateColor));
    Check(result.link.empty() || open_url::IsSafeWebAddress(result.link));
    CheckLink(result.link, kLinkFileSize);
  }
  CheckLink(FetchHelpLink(kProductKey), kHelpLinkFileSize);
  for (const std::u16string& link : {FetchHomeLink(kProductKey), FetchSamplesLink(kProductKey),
                                     FetchTutorialsLink(kProductKey), FetchLatestVersionLink(kAllAppsKey)}) {
    CheckLink(link, kLinkFileSize);
  }

  // The version as the window shows it reads back as the same version.
  if (latest != 0) {
    const std::u16string shown = VersionText(latest);
    served.assign(shown.begin(), shown.end());
    Check(FetchLatestVersion(kProductKey) == latest);
  }
  return 0;
}
