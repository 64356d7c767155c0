// The real program, as ./run.sh starts it: under a virtual X server with a scene file as its
// argument, it shows its main window and ends cleanly (exit status 0) when asked to terminate.
// The server has no window manager, as a bare `xvfb-run ./run.sh`: nothing maximises the main
// window, so it opens at its own size, and where that does not fit the screen, no larger than
// the screen, or its command panel would stand beyond the edge, where nobody could reach it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/platform/temp_dir.h"

namespace {

// Starts the program ($0) with the scene file $2, waits up to a minute for its main window to
// show, writes what the X server tells of that window to $1, then sends SIGTERM and answers
// the program's exit status (90: no window appeared).
constexpr const char* kScript = R"(
"$0" "$2" &
pid=$!
found=0
for i in $(seq 1 600); do
  if xwininfo -name 'Lunedra v1_0_0' 2>/dev/null | grep -q IsViewable; then found=1; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if [ $found = 1 ]; then
  # A moment for anything that would still move or resize the window once it shows.
  sleep 0.5
  { xwininfo -name 'Lunedra v1_0_0'; xprop -name 'Lunedra v1_0_0' _NET_WM_STATE; } > "$1" 2>&1
fi
kill -TERM $pid 2>/dev/null
wait $pid
status=$?
[ $found = 1 ] || exit 90
exit $status
)";

// The main window's own width: the command panel's 339 plus 1050.
constexpr int kMainWindowWidth = 1389;
// Its client height below the menu bar.
constexpr int kClientHeight = 757;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The number after `label` in xwininfo's report; -1 when the report lacks it.
int Field(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size());
}

struct ScreenCase {
  const char* name;
  int width, height;
  bool room;  // for the main window at its own size
};
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class ProgramStart : public testing::TestWithParam<ScreenCase> {};

TEST_P(ProgramStart, ShowsTheMainWindowWholeOnTheScreenWithASceneArgumentAndEndsCleanly) {
  const ScreenCase screen = GetParam();
  TempDir dir;
  T_Scene3D scene;
  scene.AddObject(new T_GeomSphere(30.0f, 12), scene.AddMaterial());
  const std::u16string scenePath = dir.File(u"start.lndrs");
  ASSERT_EQ(scene.SaveToFile(scenePath), 1);

  // The tests run on the offscreen platform; the program is to show a real window.
  const std::filesystem::path report = dir.path() / "window.txt";
  const std::string command = "QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 " +
                              std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                              "x24' sh -c " + Quoted(kScript) + " " + Quoted(LUNEDRA_PROGRAM) + " " +
                              Quoted(report.string()) + " " + Quoted((dir.path() / "start.lndrs").string()) +
                              " > " + Quoted((dir.path() / "output.txt").string()) + " 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "what the program printed:\n" << ReadText(dir.path() / "output.txt");

  const std::string window = ReadText(report);
  const int x = Field(window, "Absolute upper-left X:"), y = Field(window, "Absolute upper-left Y:");
  const int width = Field(window, "Width:"), height = Field(window, "Height:");
  SCOPED_TRACE("the main window at " + std::to_string(x) + "," + std::to_string(y) + ", " +
               std::to_string(width) + " x " + std::to_string(height));
  // Whole on the screen: at its own size where it has room (the client area with the menu bar
  // above it), else as wide as the screen.
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + width, screen.width);
  EXPECT_LE(y + height, screen.height);
  if (screen.room) {
    EXPECT_EQ(width, kMainWindowWidth);
    EXPECT_GT(height, kClientHeight);
  } else {
    EXPECT_EQ(width, screen.width);
  }
  // A window manager would still maximise it.
  EXPECT_NE(window.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos);
  EXPECT_NE(window.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos);
}

// A laptop's screen, smaller than the main window, and a desktop's, where it has room.
INSTANTIATE_TEST_SUITE_P(Screens, ProgramStart,
                         testing::Values(ScreenCase{"Laptop", 1366, 768, false},
                                         ScreenCase{"Desktop", 1920, 1080, true}),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

}  // namespace
