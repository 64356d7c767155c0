// File > Save Rendered Image: the raw float bitmap, the picture formats chosen by extension
// and filter, the display exponent, and the failures the user is told about.

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QTest>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/main_form.h"
#include "app/save_image.h"
#include "core/bytes.h"
#include "render/render_manager.h"
#include "scene/scene3d.h"
#include "tests/platform/temp_dir.h"
#include "tests/render/render_scene.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool StartsWith(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

TEST(SaveImageTables, ExtensionsByFilterIndex) {
  const char* expected[] = {"jpg", "bmp", "png", "jpg", "jpeg", "tif", "tiff", "gif", "rfb", "jpg", "jpg"};
  for (int index = 0; index <= 10; ++index) {
    EXPECT_EQ(SaveImage_ExtensionForFilter(index), expected[index]) << index;
  }
}

TEST(SaveImageTables, FormatsByExtension) {
  const struct {
    const char* extension;
    picture::Format format;
  } cases[] = {
      {"bmp", picture::Format::Bmp},   {"png", picture::Format::Png},  {"jpg", picture::Format::Jpeg},
      {"jpeg", picture::Format::Jpeg}, {"gif", picture::Format::Gif},  {"tif", picture::Format::Tiff},
      {"tiff", picture::Format::Tiff}, {"xyz", picture::Format::Jpeg}, {"", picture::Format::Jpeg}};
  for (const auto& c : cases) EXPECT_EQ(SaveImage_FormatForExtension(c.extension), c.format) << c.extension;
}

TEST(SaveImageTables, PictureWordsCarryTheDisplayExponent) {
  const struct {
    T_Vector4f linear;
    uint32_t word;  // blue, green, red, alpha from the low byte
  } cases[] = {
      {{0.5f, 0.0f, 1.0f, 1.0f}, 0xFFBA00FFu},   // 0.5 -> 186 in red
      {{0.0f, 0.5f, 0.0f, 0.5f}, 0xBA00BA00u},   // alpha takes the exponent too
      {{2.0f, 7.5f, 1.5f, 1.0f}, 0xFFFFFFFFu},   // above 1 saturates
      {{-1.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u},  // below 0 is 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaveImage_PictureWord(c.linear), c.word) << c.linear.x << " " << c.linear.y;
  }
}

class SaveImageTest : public testing::Test {
 protected:
  void SetUp() override { form = new TFormMain; }
  void TearDown() override {
    delete form;
    ReleaseProgramState();
  }

  // Renders the scene at width x height through the render manager and waits for the end.
  void Render(int width, int height) {
    AddSmallRenderScene(MainScene, width, height);
    ASSERT_EQ(MainRenderManager->Start(MainScene), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return MainRenderManager->IsRendering() == 0; }, 60000));
    MainRenderManager->StopAndWait();
    ASSERT_EQ(MainRenderManager->GetImageWidth(), width);
  }
  // Answers the save dialog with a path in the temporary folder and the filter index.
  void Save(const std::string& name, int filterIndex) {
    dialogs.fileAnswers.push_back(
        dialogs::FileAnswer{QString::fromStdString((dir.path() / name).string()), filterIndex});
    form->Save_Rendered_Image->trigger();
  }
  std::vector<uint8_t> Read(const std::string& name) const { return ReadFile(dir.path() / name); }

  ScriptedDialogs dialogs;
  TempDir dir;
  TFormMain* form = nullptr;
};

TEST_F(SaveImageTest, TheDialogOffersTheFormatsAndStartsOnJpeg) {
  form->Save_Rendered_Image->trigger();  // cancelled
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].filterIndex, 3);
  EXPECT_EQ(dialogs::QtNameFilters(dialogs.fileRequests[0].filter).size(), 9);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SaveImageTest, BeforeAnyRenderTheUserIsToldAndNothingIsWritten) {
  Save("Picture.png", 2);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Image has not bin updated yet. Dimension:\n0 x 0");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SaveImageTest, RawFloatBitmapHoldsTheLinearImage) {
  Render(2, 1);
  Save("Picture.rfb", 3);
  EXPECT_TRUE(dialogs.messages.empty());
  const std::vector<uint8_t> bytes = Read("Picture.rfb");
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_TRUE(StartsWith(bytes, {2, 0, 0, 0, 1, 0, 0, 0}));
  T_Vector4f row[2];
  ASSERT_NE(MainRenderManager->GetImageRow(row, 0, 0, 0), nullptr);
  for (int i = 0; i < 8; ++i) {
    const float stored = Bytes_LoadAt<float>(bytes.data(), 8 + 4 * uint64_t(i));
    const float expected = (&row[i / 4].x)[i % 4];
    EXPECT_EQ(std::memcmp(&stored, &expected, 4), 0) << i;
  }
  // The filter "Raw Float Bitmap" supplies the extension to a bare name.
  Save("Bare", 8);
  EXPECT_EQ(Read("Bare.rfb"), bytes);
}

TEST_F(SaveImageTest, PicturesTakeTheirFormatFromTheExtensionOrTheFilter) {
  Render(8, 4);
  const std::initializer_list<uint8_t> png = {0x89, 'P', 'N', 'G'}, jpeg = {0xFF, 0xD8}, bmp = {'B', 'M'},
                                       gif = {'G', 'I', 'F'}, tiffLittle = {'I', 'I', 42, 0};
  const struct {
    const char* typed;
    int filterIndex;
    const char* written;
    std::initializer_list<uint8_t> magic;
  } cases[] = {
      {"Picture", 2, "Picture.png", png},
      {"Picture.PNG", 3, "Picture.PNG", png},
      {"Picture.xyz", 2, "Picture.xyz", jpeg},
      {"Picture2", 9, "Picture2.jpg", jpeg},
      {"Picture3", 1, "Picture3.bmp", bmp},
      {"Picture4", 7, "Picture4.gif", gif},
      {"Picture5.tiff", 3, "Picture5.tiff", tiffLittle},
      {"Picture6.", 4, "Picture6..jpeg", jpeg},
  };
  for (const auto& c : cases) {
    Save(c.typed, c.filterIndex);
    EXPECT_TRUE(StartsWith(Read(c.written), c.magic)) << c.typed;
  }
  EXPECT_TRUE(dialogs.messages.empty());
  // The dialog keeps the filter it was left on.
  EXPECT_EQ(form->SaveDialog1.filterIndex, 4);
}

// A save that fails names the file and says why, in the same words as a failed scene save,
// for the pictures and the raw float bitmap alike; an existing file stays as it was.
TEST_F(SaveImageTest, AFailedWriteSaysWhy) {
  Render(4, 2);
  const auto limitFileSize = [](rlim_t bytes) {
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  struct rlimit unlimited;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const auto previousSignal = signal(SIGXFSZ, SIG_IGN);
  const struct {
    const char* name;                                           // before the extension
    std::function<void(const std::filesystem::path&)> prepare;  // on the target's path
    bool fullDisk;       // a file-size limit stands in for a disk that fills up
    const char* reason;  // part of the message
  } cases[] = {
      {"no such folder/Picture", [](const auto&) {}, false, "folder may be missing"},
      {"pipe", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, false, "not a file"},
      {"folder", [](const auto& path) { std::filesystem::create_directory(path); }, false, "not a file"},
      {"locked",
       [](const auto& path) {
         std::ofstream(path) << "old";
         ASSERT_EQ(chmod(path.c_str(), 0444), 0);
       },
       false, "read-only"},
      {"full", [](const auto& path) { std::ofstream(path) << "old"; }, true, "the disk may be full"},
  };
  for (const auto& c : cases) {
    for (const char* extension : {".png", ".rfb"}) {
      const std::string name = c.name + std::string(extension);
      SCOPED_TRACE(name);
      const std::filesystem::path path = dir.path() / name;
      c.prepare(path);
      dialogs.messages.clear();
      ASSERT_TRUE(!c.fullDisk || limitFileSize(16));
      Save(name, 3);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
      ASSERT_EQ(dialogs.messages.size(), 1u);
      const QString text = dialogs.messages[0].text;
      EXPECT_TRUE(text.contains(QString::fromStdString(name))) << text.toStdString();
      EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
      EXPECT_EQ(dialogs.messages[0].style & dialogs::MB_ICONERROR, dialogs::MB_ICONERROR);
      if (std::filesystem::is_regular_file(path)) {
        const std::vector<uint8_t> old = {'o', 'l', 'd'};
        EXPECT_EQ(Read(name), old);
      }
    }
  }
  signal(SIGXFSZ, previousSignal);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no such folder"));
  // Nothing but the prepared targets is left behind: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 8);
}

}  // namespace
