// The render controls of the main window: Render, Cancel, Open FB and the timer that follows
// a render into the frame-buffer window.

#include <cstring>
#include <functional>
#include <vector>

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/frame_buffer_form.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
#include "app/render_settings_form.h"
#include "render/mesh_octree.h"
#include "render/render_manager.h"
#include "render/renderer.h"
#include "scene/plane_light.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/render/render_scene.h"
#include "tests/support/memory_limits.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/spinner_input.h"
#include "tests/support/widgets_test_main.h"
#include "ui/spinner.h"

namespace {

class RenderControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    form = new TFormMain;
    frameBuffer = new TForm_FrameBuffer;
  }
  void TearDown() override {
    delete frameBuffer;
    delete form;
    ReleaseProgramState();
  }

  // A sphere on a plane under a weak sky: renders in moments at this size.
  void BuildScene(int width, int height, int samples) {
    AddSmallRenderScene(MainScene, width, height, samples, 8);
  }
  bool Idle() const {
    return !form->Button_Render->isHidden() && form->Button_CancelRender->isHidden() &&
           form->ProgressBar_Render->isHidden() && !form->Timer1->isActive();
  }
  bool WaitIdle() {
    return QTest::qWaitFor([&] { return Idle(); }, 60000);
  }

  ScriptedDialogs dialogs;
  TFormMain* form = nullptr;
  TForm_FrameBuffer* frameBuffer = nullptr;
};

TEST_F(RenderControlsTest, ALightsOnlySceneIsNotRendered) {
  MainScene->AddObject(new T_LightPlane(10.0f, 10.0f), 0);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  EXPECT_TRUE(Idle());
  EXPECT_EQ(MainRenderManager->IsRendering(), 0);
  EXPECT_EQ(MainRenderManager->GetImageWidth(), 0);
  EXPECT_FALSE(frameBuffer->isVisible());
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(RenderControlsTest, ARenderFillsTheFrameBufferAndRestoresTheControls) {
  BuildScene(48, 32, 1);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  EXPECT_TRUE(form->Button_Render->isHidden());
  EXPECT_FALSE(form->Button_CancelRender->isHidden());
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(DrawingEnabled, 1);
  // The window, not showing before, takes the image's size.
  EXPECT_TRUE(frameBuffer->isVisible());
  EXPECT_EQ(frameBuffer->size(), QSize(48, 32));
  // The request's background is the scene's environment colour.
  T_Vector4f env;
  MainScene->GetEnvironmentColor(&env);
  EXPECT_EQ(std::memcmp(&RenderRequestSettings.BackgroundColor, &env, sizeof env), 0);

  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(MainRenderManager->GetRenderStatus(), 0);
  EXPECT_EQ(MainRenderManager->GetUpdateCount(), 0);
  EXPECT_EQ(form->ProgressBar_Render->value(), 1000);
  // The last frame is in the window: at zoom 1 with the window the image's size, the back
  // buffer is the render manager's canvas pixel for pixel.
  const T_DibCanvas* back = frameBuffer->BackBuffer();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->width, 48u);
  ASSERT_EQ(back->height, 32u);
  T_DibCanvas* expected = DibCanvas_Create(48, 32, 0);
  MainRenderManager->Draw(0, 0, DibCanvas_GetDC(expected));
  int differing = 0, black = 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 48; ++x) {
      const uint32_t word = *DibCanvas_GetPixelPtr(back, x, y) & 0xFFFFFF;
      differing += word != (*DibCanvas_GetPixelPtr(expected, x, y) & 0xFFFFFF);
      black += word == 0;
    }
  }
  DibCanvas_Destroy(expected);
  EXPECT_EQ(differing, 0);
  EXPECT_LT(black, 48 * 32 / 2);
}

TEST_F(RenderControlsTest, AShowingFrameBufferKeepsItsSize) {
  BuildScene(24, 16, 1);
  frameBuffer->resize(200, 150);
  frameBuffer->show();
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  EXPECT_EQ(frameBuffer->size(), QSize(200, 150));
  ASSERT_TRUE(WaitIdle());
}

TEST_F(RenderControlsTest, AnOpenRenderSettingsWindowGivesTheSettings) {
  BuildScene(40, 24, 1);
  TForm_RenderSettings settings;
  settings.show();
  spinner_input::TypeAndEnter(settings.Spinner_Width, "32");
  spinner_input::TypeAndEnter(settings.Spinner_Height, "20");
  // The scene's record changes behind the window's back; the values the user gave the window
  // win, the rest comes from the scene.
  T_RenderSettings stored;
  MainScene->GetRenderSettings(&stored);
  stored.Width = 8;
  stored.Height = 8;
  stored.BucketSize = 16;
  MainScene->SetRenderSettings(&stored);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  EXPECT_EQ(RenderRequestSettings.Width, 32);
  EXPECT_EQ(RenderRequestSettings.Height, 20);
  EXPECT_EQ(RenderRequestSettings.BucketSize, 16);
  MainScene->GetRenderSettings(&stored);
  EXPECT_EQ(stored.Width, 32);
  EXPECT_EQ(stored.Height, 20);
  QTest::mouseClick(form->Button_CancelRender, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
}

// A size beyond the window's spinners (from a file of another build, or set through the
// engine) renders as stored whether the window is hidden or showing; the spinners show it
// clamped to their range, and the frame-buffer window opens no larger than the screen.
TEST_F(RenderControlsTest, ASizeBeyondTheSpinnersRendersAsStored) {
  BuildScene(3000, 2000, 1);
  TForm_RenderSettings settings;
  EXPECT_EQ(settings.Spinner_Width->GetValue(), 1024);
  for (const bool shown : {false, true}) {
    settings.setVisible(shown);
    frameBuffer->hide();
    QTest::mouseClick(form->Button_Render, Qt::LeftButton);
    EXPECT_EQ(RenderRequestSettings.Width, 3000) << shown;
    EXPECT_EQ(RenderRequestSettings.Height, 2000) << shown;
    // The window opens no larger than the screen.
    const QSize room = frameBuffer->screen()->availableGeometry().size();
    EXPECT_LE(frameBuffer->frameGeometry().width(), room.width()) << shown;
    EXPECT_LE(frameBuffer->frameGeometry().height(), room.height()) << shown;
    QTest::mouseClick(form->Button_CancelRender, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    T_RenderSettings stored;
    MainScene->GetRenderSettings(&stored);
    EXPECT_EQ(stored.Width, 3000) << shown;
  }
}

TEST_F(RenderControlsTest, ASecondRenderWhileRunningDoesNothingAndCancelStopsIt) {
  BuildScene(256, 256, 6);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  ASSERT_EQ(MainRenderManager->IsRendering(), 1);
  // The Render button is hidden while a render runs; its handler ignores a second request.
  form->Button_RenderClick();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(MainRenderManager->IsRendering(), 1);

  QTest::mouseClick(form->Button_CancelRender, Qt::LeftButton);
  // Half-way back at once; the timer finishes the rest.
  EXPECT_FALSE(form->Button_Render->isHidden());
  EXPECT_TRUE(form->ProgressBar_Render->isHidden());
  EXPECT_EQ(MainRenderManager->IsRendering(), 0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(form->Button_CancelRender->isHidden());
  // The render thread has ended: the next render starts.
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  EXPECT_TRUE(dialogs.messages.empty());
  QTest::mouseClick(form->Button_CancelRender, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
}

TEST_F(RenderControlsTest, OpenFrameBufferShowsTheLastImage) {
  BuildScene(16, 16, 1);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  frameBuffer->hide();
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_TRUE(frameBuffer->isVisible());
  EXPECT_EQ(frameBuffer->RenderManager, MainRenderManager);
}

TEST_F(RenderControlsTest, ClosingTheMainWindowStopsARunningRender) {
  BuildScene(256, 256, 6);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  ASSERT_EQ(MainRenderManager->IsRendering(), 1);
  dialogs.messageAnswers.push_back(dialogs::IDNO);  // the save prompt: do not save
  form->close();
  EXPECT_EQ(MainScene, nullptr);
  EXPECT_EQ(MainRenderManager->IsRendering(), 0);
  // The thread is joined: a new render of another scene may start at once.
  T_Scene3D other;
  other.AddObject(new T_GeomSphere(10.0f, 8), 0);
  EXPECT_EQ(MainRenderManager->Start(&other), 0);
  MainRenderManager->StopAndWait();
}

// Every render that ends for want of memory says so, with figures that are true: one
// refused before it began gives its estimate beside what the process can have; one that ran
// out on its way, whose estimate fitted, gives what the process can have once the render's
// memory is back.
TEST_F(RenderControlsTest, EveryRenderThatEndsForWantOfMemorySaysSo) {
  const QString ranOut(
      "The render ran out of memory: 7168 MB are available. Try a smaller image or fewer samples.");
  const struct {
    const char* what;
    uint64_t machine;  // 0: the system's files say nothing
    int width, height, samples;
    std::function<void(int64_t)> fail;  // what runs out of memory: from 0; -1 ends it
    int status;
    QString message;  // empty: the refusal's, with the manager's figures
  } cases[] = {
      {"refused before it began", 64 * kMiB, 256, 256, 16, [](int64_t) {}, kRenderStatusNeedsMemory, {}},
      {"the octree", 8 * kGiB, 48, 32, 1,
       [](int64_t skip) { MeshOctree_SetDebugAllocFailures(skip, INT64_MAX); }, kRenderStatusNoMemory,
       ranOut},
      {"the scene's render data", 8 * kGiB, 48, 32, 1,
       [](int64_t skip) { Mem_SetDebugAllocFailures(skip, INT64_MAX); }, kRenderStatusNoMemory, ranOut},
      {"nothing tells what is available", 0, 48, 32, 1,
       [](int64_t skip) { MeshOctree_SetDebugAllocFailures(skip, INT64_MAX); }, kRenderStatusNoMemory,
       "The render ran out of memory. Try a smaller image or fewer samples."},
  };
  BuildScene(48, 32, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    const FakeMemoryRoot root;
    if (c.machine != 0) root.SetMachine(c.machine);
    T_RenderSettings settings;
    MainScene->GetRenderSettings(&settings);
    settings.Width = c.width;
    settings.Height = c.height;
    settings.SamplesPerPixel = c.samples;
    MainScene->SetRenderSettings(&settings);
    c.fail(0);
    QTest::mouseClick(form->Button_Render, Qt::LeftButton);
    const bool idle = WaitIdle();
    c.fail(-1);
    ASSERT_TRUE(idle);
    EXPECT_EQ(MainRenderManager->GetRenderStatus(), c.status);
    EXPECT_EQ(MainRenderManager->GetImageWidth(), 0);
    const uint64_t needed = MainRenderManager->GetRenderMemoryNeeded();
    const uint64_t available = MainRenderManager->GetRenderMemoryAvailable();
    const QString expected =
        !c.message.isEmpty()
            ? c.message
            : QString("Not enough memory for this render: it needs %1 MB, and %2 MB are available.")
                  .arg(double(needed) / kMiB, 0, 'f', 0)
                  .arg(double(available) / kMiB, 0, 'f', 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, expected);
    if (c.status == kRenderStatusNeedsMemory) {
      EXPECT_EQ(available, 32 * kMiB);  // half of what the machine has, kept back on a busy one
      EXPECT_GT(needed, Renderer_SampleMemory(256, 256, 16));
    }
  }
}

// A light with more samples than one light can hold, set in the Geometry window, is refused
// before the scene builds anything, by name, with what it is over and what to lower: not as
// memory that ran out (64 GiB are free), nor as memory that is short where it is short too.
TEST_F(RenderControlsTest, ALightPastWhatOneLightHoldsIsRefusedByName) {
  const struct {
    const char* what;
    uint64_t machine;
    const char* columns;
    const char* rows;
    QString message;
  } cases[] = {
      {"4.3 GB of samples where 64 GiB are free", 64 * kGiB, "1300", "1300",
       "The plane light \"PlaneLight\" has more samples than one light can hold (1300 x 1300 in 64 "
       "patterns). Lower W_Samples, L_Samples or Patterns."},
      {"64 patterns of a trillion samples where 8 GiB are free", 8 * kGiB, "1000000", "1000000",
       "The plane light \"PlaneLight\" has more samples than one light can hold (1000000 x 1000000 in 64 "
       "patterns). Lower W_Samples, L_Samples or Patterns."},
  };
  BuildScene(48, 32, 1);
  auto* light = new T_LightPlane(100.0f, 100.0f);
  light->SetName(u"PlaneLight");
  light->SetPosition({0.0f, 0.0f, 25.0f});
  const int index = MainScene->AddObject(light, 0);
  form->RefreshObjectList();
  form->ComboBox_SelectedObject->setCurrentIndex(index);
  emit form->ComboBox_SelectedObject->activated(index);
  TForm_Object3D_Properties geometry(form);
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  ASSERT_TRUE(geometry.isVisible());
  // Multiplier, Width, Length, W_Samples, L_Samples, Patterns.
  ASSERT_EQ(geometry.Spinners.size(), 6u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    spinner_input::TypeAndEnter(geometry.Spinners[3], c.columns);
    spinner_input::TypeAndEnter(geometry.Spinners[4], c.rows);
    spinner_input::TypeAndEnter(geometry.Spinners[5], "64");
    ASSERT_EQ(QString::number(light->GetWidthSamples()), c.columns);
    ASSERT_EQ(QString::number(light->GetLengthSamples()), c.rows);

    const FakeMemoryRoot root;
    root.SetMachine(c.machine);
    QTest::mouseClick(form->Button_Render, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(MainRenderManager->GetRenderStatus(), kRenderStatusObjectTooLarge);
    EXPECT_EQ(MainRenderManager->GetImageWidth(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, c.message);
  }
}

// A scene whose render data cannot be given, for a reason other than memory.
class UnpreparableScene final : public _I_SCENE3D {
 public:
  int PrepareRender(T_RenderData* out) const override {
    *out = T_RenderData{};
    return -1;
  }
  int FreeRenderData(T_RenderData* data) const override {
    *data = T_RenderData{};
    return 0;
  }
  int GetRenderSettings(T_RenderSettings* out) const override { return T_Scene3D().GetRenderSettings(out); }
  int SetRenderSettings(const T_RenderSettings*) override { return 0; }
  int GetRenderDataSize(T_RenderDataSize* out) const override {
    *out = T_RenderDataSize{};
    return 0;
  }
};

// Every render that ends without its image says what happened and what to do: one whose
// thread the system would not start, clicked through the window, and one whose scene could
// not be prepared.
TEST_F(RenderControlsTest, EveryRenderThatEndsWithoutItsImageSaysWhy) {
  BuildScene(48, 32, 1);
  RenderManager_SetDebugRefuseThreads(true);
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  const bool idle = WaitIdle();
  RenderManager_SetDebugRefuseThreads(false);
  ASSERT_TRUE(idle);
  EXPECT_EQ(MainRenderManager->GetRenderStatus(), kRenderStatusNoThread);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            "The render could not start: the system refused it a thread. Close some programs and try again.");

  const UnpreparableScene unpreparable;
  ASSERT_EQ(MainRenderManager->Start(&unpreparable), 0);
  EXPECT_EQ(MainRenderManager->GetRenderStatus(), kRenderStatusSceneFailed);
  EXPECT_EQ(RenderEndMessage(*MainRenderManager),
            "The render could not start: the scene could not be prepared for it. Try again, or save the "
            "scene and open it again.");

  // A render that ends well, or is stopped, says nothing.
  dialogs.messages.clear();
  QTest::mouseClick(form->Button_Render, Qt::LeftButton);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(MainRenderManager->GetRenderStatus(), 0);
  EXPECT_TRUE(RenderEndMessage(*MainRenderManager).isEmpty());
  EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
