// The real program, as ./run.sh starts it: under a virtual X server with a scene file as its
// argument, it shows its main window and ends cleanly (exit status 0) when asked to terminate.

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

// Starts the program, waits up to a minute for a window with the main window's caption, then
// sends SIGTERM and answers the program's exit status (90: no window appeared).
constexpr const char* kScript = R"(
"$0" "$1" &
pid=$!
found=0
for i in $(seq 1 600); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Lunedra v1_0_0"'; then found=1; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
kill -TERM $pid 2>/dev/null
wait $pid
status=$?
[ $found = 1 ] || exit 90
exit $status
)";

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(ProgramStart, ShowsTheMainWindowWithASceneArgumentAndEndsCleanly) {
  TempDir dir;
  T_Scene3D scene;
  scene.AddObject(new T_GeomSphere(30.0f, 12), scene.AddMaterial());
  const std::u16string scenePath = dir.File(u"start.lndrs");
  ASSERT_EQ(scene.SaveToFile(scenePath), 1);

  // The tests run on the offscreen platform; the program is to show a real window.
  const std::string command =
      "QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s '-screen 0 1280x800x24' sh -c " +
      Quoted(kScript) + " " + Quoted(LUNEDRA_PROGRAM) + " " + Quoted((dir.path() / "start.lndrs").string()) +
      " > " + Quoted((dir.path() / "output.txt").string()) + " 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "what the program printed:\n" << ReadText(dir.path() / "output.txt");
}

}  // namespace
