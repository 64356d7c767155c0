// The renderer: settings made safe, the bucket queue, whole renders of small scenes built
// in code with the manager's callbacks recorded, stops, and settings it must survive.

#include "render/renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/random.h"
#include "platform/picture.h"
#include "render/bucket_queue.h"
#include "render/mesh_octree.h"
#include "render/render_manager.h"
#include "scene/light_samples.h"
#include "scene/material.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/render/fake_render_manager.h"
#include "tests/support/memory_limits.h"

namespace {

using RendererPtr = std::unique_ptr<T_Renderer_01, int (*)(T_Renderer_01*)>;

RendererPtr MakeRenderer(const T_RenderSettings& settings) {
  T_Renderer_01* renderer = nullptr;
  EXPECT_EQ(CreateRenderer(&settings, &renderer), 0);
  return RendererPtr(renderer, DestroyRenderer);
}

// ---- Settings ----

TEST(RendererSettings, ValuesAFileCanCarryAreMadeSafe) {
  const struct {
    const char* what;
    void (*set)(T_RenderSettings*);
    void (*check)(const T_RenderSettings&);
  } cases[] = {
      {"zero size", [](T_RenderSettings* s) { s->Width = s->Height = 0; },
       [](const T_RenderSettings& s) {
         EXPECT_EQ(s.Width, 1024);
         EXPECT_EQ(s.Height, 512);
       }},
      {"negative size", [](T_RenderSettings* s) { s->Width = s->Height = -3; },
       [](const T_RenderSettings& s) {
         EXPECT_EQ(s.Width, 1024);
         EXPECT_EQ(s.Height, 512);
       }},
      {"no samples", [](T_RenderSettings* s) { s->SamplesPerPixel = 0; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.SamplesPerPixel, 1); }},
      {"too many samples", [](T_RenderSettings* s) { s->SamplesPerPixel = 20; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.SamplesPerPixel, 16); }},
      {"negative samples", [](T_RenderSettings* s) { s->SamplesPerPixel = -2; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.SamplesPerPixel, 16); }},
      {"wide filter", [](T_RenderSettings* s) { s->FilterRadius = 9.0f; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterRadius, 4.0f); }},
      {"NaN filter", [](T_RenderSettings* s) { s->FilterRadius = std::numeric_limits<float>::quiet_NaN(); },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterRadius, 0.5f); }},
      {"negative filter", [](T_RenderSettings* s) { s->FilterRadius = -1.0f; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterRadius, 0.5f); }},
      {"no table", [](T_RenderSettings* s) { s->FilterTableSize = 0; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterTableSize, 100); }},
      {"negative table", [](T_RenderSettings* s) { s->FilterTableSize = -100; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterTableSize, 100); }},
      {"huge table", [](T_RenderSettings* s) { s->FilterTableSize = INT_MAX; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterTableSize, 1024); }},
      {"unknown filter", [](T_RenderSettings* s) { s->FilterCode = 0x90001; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterCode, 0x10001); }},
      {"known filter", [](T_RenderSettings* s) { s->FilterCode = 0x38004; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.FilterCode, 0x38004); }},
      {"sky quality", [](T_RenderSettings* s) { s->SkyLightQuality = 100000; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.SkyLightQuality, 256); }},
      {"negative sky quality", [](T_RenderSettings* s) { s->SkyLightQuality = -1; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.SkyLightQuality, 0); }},
      {"negative global light", [](T_RenderSettings* s) { s->GILevel = -1; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.GILevel, 0); }},
      {"deep global light", [](T_RenderSettings* s) { s->GILevel = INT_MAX; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.GILevel, kRendererMaxGILevel); }},
      {"no bucket size", [](T_RenderSettings* s) { s->BucketSize = 0; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.BucketSize, 32); }},
      {"negative bucket size", [](T_RenderSettings* s) { s->BucketSize = -64; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.BucketSize, 32); }},
      {"bucket size of no power of two", [](T_RenderSettings* s) { s->BucketSize = 48; },
       [](const T_RenderSettings& s) { EXPECT_EQ(s.BucketSize, 48); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    T_RenderSettings settings;
    c.set(&settings);
    T_RenderSettings clamped = settings;
    EXPECT_EQ(Renderer_ClampSettings(&clamped), &clamped);
    c.check(clamped);
  }
  EXPECT_EQ(Renderer_ClampSettings(nullptr), nullptr);
}

TEST(RendererSettings, TheRendererKeepsTheClampedCopy) {
  T_RenderSettings settings;
  settings.Width = 0;
  settings.Height = 0;
  settings.SamplesPerPixel = 1;
  settings.FilterCode = 0x70009;
  RendererPtr renderer = MakeRenderer(settings);
  EXPECT_EQ(renderer->GetWidth(), 1024);
  EXPECT_EQ(renderer->GetHeight(), 512);
  T_RenderSettings copy;
  EXPECT_EQ(renderer->GetSettings(&copy), &copy);
  EXPECT_EQ(copy.FilterCode, 0x10001);
  EXPECT_EQ(renderer->GetSettings(nullptr), nullptr);
  EXPECT_EQ(renderer->QueryPixel(3, 4), -1);
  EXPECT_EQ(renderer->GetProgress(), 0);
}

TEST(RendererSettings, CreateAndDestroyCheckTheirArguments) {
  T_Renderer_01* renderer = nullptr;
  EXPECT_EQ(CreateRenderer(nullptr, &renderer), -1);
  const T_RenderSettings settings;
  EXPECT_EQ(CreateRenderer(&settings, nullptr), -1);
  EXPECT_EQ(DestroyRenderer(nullptr), 0);
}

// ---- Bucket queue ----

struct QueueGuard {
  ~QueueGuard() { BucketQueue_Free(&queue); }
  T_BucketQueue queue;
};

TEST(BucketQueue, CutsTheBorderedBufferIntoSquaresRowByRow) {
  // A 256 x 128 image with its border of 16.
  QueueGuard guard;
  T_BucketQueue& queue = guard.queue;
  ASSERT_EQ(BucketQueue_Init(&queue, 32, 288, 160), 0);
  ASSERT_EQ(queue.BucketCount, 45);
  for (int32_t i = 0; i < 45; ++i) {
    const T_Bucket b = BucketQueue_Bucket(&queue, i);
    EXPECT_EQ(b.x0, i % 9 * 32);
    EXPECT_EQ(b.y0, i / 9 * 32);
    EXPECT_EQ(b.x1 - b.x0, 32);
    EXPECT_EQ(b.y1 - b.y0, 32);
  }

  ASSERT_EQ(BucketQueue_Init(&queue, 100, 288, 160), 0);
  ASSERT_EQ(queue.BucketCount, 6);
  const T_Bucket expected[6] = {{0, 0, 100, 100},   {100, 0, 200, 100},   {200, 0, 288, 100},
                                {0, 100, 100, 160}, {100, 100, 200, 160}, {200, 100, 288, 160}};
  for (int32_t i = 0; i < 6; ++i) {
    const T_Bucket b = BucketQueue_Bucket(&queue, i);
    EXPECT_TRUE(b.x0 == expected[i].x0 && b.y0 == expected[i].y0 && b.x1 == expected[i].x1 &&
                b.y1 == expected[i].y1)
        << i;
  }
}

TEST(BucketQueue, HandsOutEachBucketOnceAndCountsProgress) {
  QueueGuard guard;
  T_BucketQueue& queue = guard.queue;
  ASSERT_EQ(BucketQueue_Init(&queue, 32, 288, 160), 0);
  T_Bucket bucket;
  for (int32_t i = 0; i < 45; ++i) EXPECT_EQ(BucketQueue_Take(&queue, &bucket), i);
  EXPECT_EQ(BucketQueue_Take(&queue, &bucket), -1);
  EXPECT_TRUE(bucket.x0 == 256 && bucket.y0 == 128);

  EXPECT_EQ(BucketQueue_Progress(&queue), 0);
  EXPECT_EQ(BucketQueue_MarkDone(&queue, 7), 1);
  EXPECT_EQ(BucketQueue_Progress(&queue), 22);  // 1000 / 45, truncated
  EXPECT_EQ(BucketQueue_MarkDone(&queue, 7), 1);
  for (int32_t i = 0; i < 45; ++i) BucketQueue_MarkDone(&queue, i);
  EXPECT_EQ(queue.DoneCount.load(), 45);
  EXPECT_EQ(BucketQueue_Progress(&queue), 1000);
}

TEST(BucketQueue, RefusesWhatItCannotCut) {
  QueueGuard guard;
  EXPECT_EQ(BucketQueue_Init(nullptr, 32, 10, 10), -1);
  EXPECT_EQ(BucketQueue_Init(&guard.queue, 0, 10, 10), -1);
  EXPECT_EQ(BucketQueue_Init(&guard.queue, 32, -1, 10), -1);
  // Sizes near the integer limit neither overflow nor wrap.
  ASSERT_EQ(BucketQueue_Init(&guard.queue, INT_MAX, INT_MAX, 5), 0);
  EXPECT_EQ(guard.queue.BucketCount, 1);
  EXPECT_EQ(BucketQueue_Bucket(&guard.queue, 0).x1, INT_MAX);
  EXPECT_EQ(BucketQueue_Progress(&guard.queue), 0);
}

// ---- Whole renders ----

// Renders run with the given number of workers and the random counters reset.
class RenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_SetDebugOptions(1, true);
    scene.GetCamera(0)->SetViewType(VIEW_TOP);
    T_RenderSettings defaults;
    settings = defaults;
    settings.Width = 4;
    settings.Height = 2;
    settings.SamplesPerPixel = 1;
    settings.SkyLightQuality = 0;
    settings.BucketSize = 64;
  }
  void TearDown() override {
    Renderer_SetDebugOptions(0, false);
    MeshOctree_SetDebugAllocFailures(-1, 0);
    Mem_SetDebugAllocFailures(-1, 0);
  }

  // The scene's own record holds the same settings, as the main window leaves it.
  RendererPtr Render(T_FakeRenderManager* manager, int expectedStatus = 0, int workers = 1) {
    Renderer_SetDebugOptions(workers, true);
    scene.SetRenderSettings(&settings);
    RendererPtr renderer = MakeRenderer(settings);
    EXPECT_EQ(renderer->Render(&scene, manager), expectedStatus);
    return renderer;
  }

  void AddFloor() { scene.AddObject(new T_GeomPlane(1e4f, 1e4f), 0); }

  // An area light of one pattern of 2 x 2 samples, high above the floor.
  void AddAreaLight() {
    auto* light = new T_LightPlane(100.0f, 100.0f);
    light->SetNumPatterns(1);
    light->SetWidthSamples(2);
    light->SetLengthSamples(2);
    light->SetPosition({20.0f, 10.0f, 200.0f});
    scene.AddObject(light, 0);
  }

  static std::vector<T_Vector4f> Pixels(const _I_RENDERER& renderer) {
    std::vector<T_Vector4f> pixels;
    for (int y = 0; y < renderer.GetHeight(); ++y) {
      for (int x = 0; x < renderer.GetWidth(); ++x) {
        T_Vector4f c;
        EXPECT_EQ(renderer.GetPixel(&c, x, y), &c);
        pixels.push_back(c);
      }
    }
    return pixels;
  }

  T_Scene3D scene;
  T_RenderSettings settings;
};

void ExpectPixel(const T_Vector4f& c, float r, float g, float b, float a, float tolerance = 0.0f) {
  EXPECT_NEAR(c.x, r, tolerance);
  EXPECT_NEAR(c.y, g, tolerance);
  EXPECT_NEAR(c.z, b, tolerance);
  EXPECT_NEAR(c.w, a, tolerance);
}

bool SamePixels(const std::vector<T_Vector4f>& a, const std::vector<T_Vector4f>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T_Vector4f)) == 0;
}

TEST_F(RenderFixture, EmptySceneShowsTheBackgroundTimesItsAlpha) {
  settings.BackgroundColor = {0.5f, 0.25f, 1.0f, 0.5f};
  T_FakeRenderManager manager;
  RendererPtr renderer = Render(&manager);
  for (const T_Vector4f& c : Pixels(*renderer)) ExpectPixel(c, 0.25f, 0.125f, 0.5f, 0.0f);
  // Packed, the same colour to bytes: red 0.25 x 255.99... = 63.
  EXPECT_EQ(renderer->GetPixelPacked(1, 1), Color_MakePacked(63, 31, 127, 0));
}

TEST_F(RenderFixture, CallbacksFollowTheBucketsOfTheRendersOwnSettings) {
  // 256 x 128 in buckets of 32: 45 buckets, each with part of the image. The scene's
  // record says 100; the renderer goes by the copy it was made with.
  settings.Width = 256;
  settings.Height = 128;
  settings.BucketSize = 32;
  T_FakeRenderManager manager;
  Renderer_SetDebugOptions(4, true);
  T_RenderSettings sceneRecord = settings;
  sceneRecord.BucketSize = 100;
  scene.SetRenderSettings(&sceneRecord);
  RendererPtr renderer = MakeRenderer(settings);
  ASSERT_EQ(renderer->Render(&scene, &manager), 0);

  using Event = T_FakeRenderManager::Event;
  ASSERT_EQ(manager.BucketBegins.size(), 45u);
  ASSERT_EQ(manager.BucketEnds.size(), 46u);
  EXPECT_EQ(manager.Events.front(), Event::RenderBegin);
  ASSERT_GE(manager.Events.size(), 3u);
  EXPECT_EQ(manager.Events[manager.Events.size() - 2], Event::RenderEnd);
  EXPECT_EQ(manager.Events.back(), Event::BucketEnd);
  EXPECT_TRUE(manager.BucketEnds.back() == (T_ImageRect{0, 0, 256, 128}));
  EXPECT_EQ(manager.ProgressAtBucketEnd.back(), 1000);
  EXPECT_EQ(renderer->GetProgress(), 1000);

  // The bucket rectangles cover the image exactly once.
  std::vector<int> covered(256 * 128, 0);
  for (const T_ImageRect& r : manager.BucketBegins) {
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) ++covered[y * 256 + x];
    }
  }
  for (int count : covered) ASSERT_EQ(count, 1);
  // A bucket's end is reported before it counts as done: 1000 only comes with the whole image.
  for (size_t i = 0; i + 1 < manager.ProgressAtBucketEnd.size(); ++i) {
    EXPECT_LT(manager.ProgressAtBucketEnd[i], 1000);
  }
}

TEST_F(RenderFixture, BucketsOfAHundredMakeSixRectangles) {
  settings.Width = 256;
  settings.Height = 128;
  settings.BucketSize = 100;
  T_FakeRenderManager manager;
  Render(&manager);
  const T_ImageRect expected[6] = {{0, 0, 84, 84},   {84, 0, 184, 84},   {184, 0, 256, 84},
                                   {0, 84, 84, 128}, {84, 84, 184, 128}, {184, 84, 256, 128}};
  ASSERT_EQ(manager.BucketBegins.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(manager.BucketBegins[i] == expected[i]) << i;
}

TEST_F(RenderFixture, OpenFloorUnderTheSkyTakesTheCosineOfItsPattern) {
  // The sky of four directions per pattern lights the floor by the mean cosine of the
  // pattern its hit drew, with the highlight along the mirrored view ray. With one worker
  // the hits draw the shared sequence in bucket order: one bucket here, row by row.
  AddFloor();
  settings.SkyLightQuality = 4;
  settings.EnvColor = {0.5f, 0.7f, 0.9f, 1.0f};
  T_FakeRenderManager manager;
  RendererPtr renderer = Render(&manager);

  // The same sky set, built again from the same counter.
  Rnd16_NextDoubleIn_SetCounter(0);
  T_RenderData data;
  ASSERT_EQ(scene.PrepareRender(&data), 0);
  ASSERT_EQ(data.LightCount, 1);
  const T_LightSampleSet* sky = data.Lights[0].Set;
  T_LightSampleParams params;
  LightSamples_GetParams(sky, &params);
  const T_Material* material = scene.GetMaterial(0);
  T_MaterialParams materialParams;
  material->GetParams(&materialParams);
  const double diffuse = materialParams.DiffuseColor.x;
  const double intensity = params.Color.w;
  const uint32_t n = LightSamples_GetSamplesPerPattern(sky);
  const int32_t bordered = settings.Width + 2 * kRenderBorder;

  for (const auto& [x, y] : {std::pair{0, 0}, {3, 1}, {2, 0}}) {
    SCOPED_TRACE(x * 10 + y);
    T_Ray3d ray;
    data.RenderCamera->GenerateRay(&ray, x + 0.5, y + 0.5, settings.Width, settings.Height);
    const T_Vector3d up{0.0, 0.0, 1.0};
    T_Vector3d mirror;
    Vector3d_Reflect(&mirror, &ray.direction, &up, 0);
    Vector3d_Normalize(&mirror, &mirror);
    const uint16_t hit = static_cast<uint16_t>((y + kRenderBorder) * bordered + x + kRenderBorder);
    Rnd16_Next_SetCounter(hit);
    const int32_t r1 = static_cast<int16_t>(Rnd16_Next());
    const uint32_t pattern = static_cast<uint32_t>(r1 * static_cast<int32_t>(Rnd16_At(0))) % 65536u;
    double cosines = 0.0, highlight = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
      T_Vector3d s;
      ASSERT_EQ(LightSamples_GetSample(sky, &s, pattern, k), 0);
      Vector3d_Normalize(&s, &s);
      if (s.z <= 0.0) continue;
      cosines += s.z;
      highlight += material->SpecularCurve(std::max(0.0, Vector3d_Dot(&s, &mirror)), nullptr);
    }
    T_Vector4f c;
    ASSERT_NE(renderer->GetPixel(&c, x, y), nullptr);
    const double light = intensity * (diffuse * cosines + highlight) / n;
    ExpectPixel(c, static_cast<float>(light * params.Color.x), static_cast<float>(light * params.Color.y),
                static_cast<float>(light * params.Color.z), 1.0f, 1e-6f);
  }
  scene.FreeRenderData(&data);
}

TEST_F(RenderFixture, WithoutLightsEveryHitIsBlack) {
  AddFloor();
  T_FakeRenderManager manager;
  RendererPtr renderer = Render(&manager);
  for (const T_Vector4f& c : Pixels(*renderer)) ExpectPixel(c, 0.0f, 0.0f, 0.0f, 1.0f);
}

TEST_F(RenderFixture, AnyNumberOfWorkersRendersTheSameImageWhenNothingIsDrawnAtRandom) {
  // Area lights of one pattern draw nothing at random, so the image cannot depend on which
  // worker traced which bucket. (The sky's pattern comes from one shared sequence, so with
  // a sky only a render with one worker repeats exactly.)
  AddFloor();
  AddAreaLight();
  auto* shade = new T_GeomPlane(40.0f, 40.0f);
  shade->SetPosition({0.0f, 0.0f, 100.0f});
  scene.AddObject(shade, 0);
  settings.Width = 24;
  settings.Height = 12;
  settings.SamplesPerPixel = 2;
  settings.BucketSize = 8;
  std::vector<std::vector<T_Vector4f>> images;
  for (const int workers : {1, 2, 8}) {
    T_FakeRenderManager manager;
    images.push_back(Pixels(*Render(&manager, 0, workers)));
  }
  EXPECT_TRUE(SamePixels(images[0], images[1]));
  EXPECT_TRUE(SamePixels(images[0], images[2]));
  // Lit and shaded pixels both occur.
  float darkest = 1e9f, brightest = 0.0f;
  for (const T_Vector4f& c : images[0]) {
    darkest = std::min(darkest, c.x);
    brightest = std::max(brightest, c.x);
  }
  EXPECT_LT(darkest, 0.5f * brightest);
}

TEST_F(RenderFixture, OneWorkerWithResetCountersRepeatsASkyRender) {
  AddFloor();
  auto* shade = new T_GeomPlane(100.0f, 100.0f);
  shade->SetPosition({0.0f, 0.0f, 20.0f});
  scene.AddObject(shade, 0);
  settings.SkyLightQuality = 8;
  settings.GILevel = 1;
  T_FakeRenderManager first, second;
  EXPECT_TRUE(SamePixels(Pixels(*Render(&first)), Pixels(*Render(&second))));
}

// FNV-1a over the bytes of the pixels.
uint64_t ImageHash(const std::vector<T_Vector4f>& pixels) {
  uint64_t hash = 14695981039346656037ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
  for (size_t i = 0; i < pixels.size() * sizeof(T_Vector4f); ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

// For a render that no longer gives its recorded hash: the image it gave, as a picture to
// look at (display bytes) and as the raw floats, and both hashes, in the folder the test
// runs in (the build tree), so the difference can be seen.
void WriteFailedRender(const std::string& name, const std::vector<T_Vector4f>& image, int width, int height,
                       uint64_t expected, uint64_t got) {
  std::vector<uint32_t> words(image.size());
  for (size_t i = 0; i < image.size(); ++i) words[i] = RenderManager_DisplayWord(image[i]);
  const std::filesystem::path folder = std::filesystem::absolute(name + "_failed");
  std::filesystem::create_directories(folder);
  const std::string png = (folder / (name + ".png")).string();
  picture::EncodeFile(std::u16string(png.begin(), png.end()), picture::Format::Png, uint32_t(width),
                      uint32_t(height), words.data());
  std::ofstream(folder / (name + ".rgba32f"), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size() * sizeof(T_Vector4f)));
  std::ofstream(folder / "hash.txt") << std::hex << "expected 0x" << expected << "\ngot      0x" << got
                                     << "\n";
  ADD_FAILURE() << "the image this render gave and the hashes are in " << folder.string();
}

// A 4 x 4 picture of varied colours in a fresh temporary folder, removed with the object.
class TexturePicture {
 public:
  TexturePicture() {
    Folder = std::filesystem::temp_directory_path() /
             ("lunedra_renderer_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(Folder);
    Path = (Folder / "texture.png").u16string();
    uint32_t words[16];
    for (uint32_t i = 0; i < 16; ++i)
      words[i] = (i * 53u % 256u) | (i * 97u % 256u) << 8 | (i * 31u % 256u) << 16;
    EXPECT_TRUE(picture::EncodeFile(Path, picture::Format::Png, 4, 4, words));
  }
  ~TexturePicture() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::u16string Path;

 private:
  std::filesystem::path Folder;
};

TEST_F(RenderFixture, FixedRoomRendersTheRecordedImage) {
  // A room of primitives with a diffuse texture, a bump texture and the specular term
  // off, under a plane light and the sky with one level of Global Light: the float image
  // must stay the one this renderer was recorded with, to the last bit, whatever is
  // done to make tracing faster. One worker with reset counters makes it repeatable.
  TexturePicture picture;
  const int texture = scene.GetAssetTable()->AddTexture(picture.Path.c_str(), kAssetDefaultGamma);
  ASSERT_GT(texture, 0);
  const auto add = [this](T_Object3D* object, T_Vector3f position, T_Vector3f rotation,
                          void (*edit)(T_MaterialParams*, int), int textureIndex) {
    object->SetPosition(position);
    object->SetRotation(rotation);
    T_Material* material = nullptr;
    const int index = scene.AddMaterial(&material);
    T_MaterialParams params;
    material->GetParams(&params);
    edit(&params, textureIndex);
    material->SetParams(&params);
    scene.AddObject(object, index);
  };
  const auto plain = [](T_MaterialParams*, int) {};
  add(new T_GeomBox(400, 400, 400, 400, 10), {0, 0, -10}, {0, 0, 0}, plain, 0);
  add(
      new T_GeomBox(400, 10, 400, 10, 220), {0, 195, 0}, {0, 0, 0},
      [](T_MaterialParams* p, int) {
        p->DiffuseColor = {0.3f, 0.5f, 0.8f, 1.0f};
      },
      0);
  add(new T_GeomBox(10, 400, 10, 400, 220), {-195, 0, 0}, {0, 0, 0}, plain, 0);
  add(
      new T_GeomBox(60, 60, 60, 60, 120), {-90, 80, 0}, {0, 0, 20},
      [](T_MaterialParams* p, int t) {
        p->DiffuseColor = {0.8f, 0.3f, 0.2f, 0.5f};
        p->TextureSlots[kMaterialSlotDiffuse] = {1, t};
      },
      texture);
  add(
      new T_GeomSphere(35, 16), {-30, -40, 35}, {0, 0, 0},
      [](T_MaterialParams* p, int t) {
        p->SpecularLevel = 0.6f;
        p->SpecularPeak = 5.0f;
        p->TextureSlots[kMaterialSlotBump] = {1, t};
      },
      texture);
  add(
      new T_GeomCone(30, 0, 90, 12), {-110, -90, 0}, {0, 0, 0},
      [](T_MaterialParams* p, int) { p->SpecularOn = 0; }, 0);
  add(
      new T_GeomTorus(40, 10, 0, 16, 8), {40, 40, 10}, {0, 0, 0},
      [](T_MaterialParams* p, int t) {
        p->SpecularColor = {1.0f, 0.5f, 0.2f, 0.25f};
        p->TextureSlots[kMaterialSlotSpecular] = {1, t};
      },
      texture);
  add(new T_LightPlane(160, 160), {0, 0, 210}, {180, 0, 0}, plain, 0);

  settings.Width = 40;
  settings.Height = 30;
  settings.SamplesPerPixel = 2;
  settings.SkyLightQuality = 8;
  settings.EnvColor.w = 0.15f;
  settings.GILevel = 1;
  settings.BucketSize = 16;
  T_Viewport3DView* camera = scene.GetCamera(0);
  camera->SetViewType(VIEW_PERSPECTIVE);
  camera->SetSizes(40, 30, 40, 30);
  camera->FocusOn(0, 0, 60, 230);
  T_CameraState state;
  camera->GetCameraState(&state);
  state.Camera.Angle[1] = 0.35;
  state.Camera.Angle[2] = 0.0;
  camera->SetCameraState(&state);
  camera->Update();

  T_FakeRenderManager manager;
  const std::vector<T_Vector4f> image = Pixels(*Render(&manager));
  // A real picture, not a uniform fill.
  std::set<float> reds;
  for (const T_Vector4f& c : image) reds.insert(c.x);
  EXPECT_GT(reds.size(), image.size() / 2);
  constexpr uint64_t kRecordedHash = 0xc307b574b6371384ull;
  const uint64_t hash = ImageHash(image);
  EXPECT_EQ(hash, kRecordedHash);
  if (hash != kRecordedHash) WriteFailedRender("fixed_room", image, 40, 30, kRecordedHash, hash);
}

TEST_F(RenderFixture, StoppedRenderTakesNoFurtherBucketAndEndsPromptly) {
  settings.Width = 64;
  settings.Height = 64;
  settings.BucketSize = 16;
  settings.BackgroundColor = {1.0f, 1.0f, 1.0f, 1.0f};
  // Running while the samples are filled (one question a row), for the first bucket and a
  // few of its pixels.
  T_FakeRenderManager manager(64 + 32 + 10);
  const auto start = std::chrono::steady_clock::now();
  RendererPtr renderer = Render(&manager, 0, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_LT(renderer->GetProgress(), 1000);
  EXPECT_EQ(manager.Events.front(), T_FakeRenderManager::Event::RenderBegin);
  // No whole-image copy after a stop: the render ends with the workers.
  EXPECT_EQ(manager.Events.back(), T_FakeRenderManager::Event::RenderEnd);
  for (const T_ImageRect& r : manager.BucketEnds) EXPECT_LT((r.x1 - r.x0) * (r.y1 - r.y0), 64 * 64);
  // Untraced pixels keep the colour the samples started with.
  T_Vector4f c;
  ASSERT_NE(renderer->GetPixel(&c, 63, 63), nullptr);
  ExpectPixel(c, 0.0f, 0.0f, 0.0f, 1.0f);
}

TEST_F(RenderFixture, SizesWithoutMemoryFailCleanly) {
  for (const auto& [width, height] : {std::pair{1000000, 1000000}, {INT_MAX, 1}, {1, INT_MAX - 8}}) {
    SCOPED_TRACE(width);
    settings.Width = width;
    settings.Height = height;
    T_FakeRenderManager manager;
    RendererPtr renderer = Render(&manager, kRenderStatusNoMemory);
    EXPECT_TRUE(manager.Events.empty());
    T_Vector4f c{9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_EQ(renderer->GetPixel(&c, 0, 0), nullptr);
    ExpectPixel(c, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(renderer->GetPixelPacked(0, 0), 0u);
  }
}

// Memory that runs out while the octree is made, even at its very last allocation (in the
// copy that rays are cast through), fails the render for want of memory: without that copy
// every ray would miss, and the render would show the background as if it had succeeded.
TEST_F(RenderFixture, AnOctreeWithoutMemoryFailsTheRender) {
  AddFloor();
  scene.AddObject(new T_GeomSphere(40.0f, 12), 0);
  T_FakeRenderManager counted;
  MeshOctree_SetDebugAllocFailures(INT64_MAX, 0);
  Render(&counted);
  const int64_t allocations = MeshOctree_SetDebugAllocFailures(-1, 0);
  ASSERT_GT(allocations, 1);
  for (const int64_t skip : {int64_t{0}, allocations - 1}) {
    SCOPED_TRACE(skip);
    T_FakeRenderManager manager;
    MeshOctree_SetDebugAllocFailures(skip, INT64_MAX);
    Render(&manager, kRenderStatusNoMemory);
    MeshOctree_SetDebugAllocFailures(-1, 0);
    // Never begun: no image is shown for it.
    EXPECT_TRUE(manager.Events.empty());
  }

  // Through the render manager: the status, and for the main window's message what the
  // process can have once the render's memory is back, not the estimate it started with.
  const FakeMemoryRoot root;
  root.SetMachine(8 * kGiB);
  T_RenderManager manager(64, 64);
  MeshOctree_SetDebugAllocFailures(allocations - 1, INT64_MAX);
  ASSERT_EQ(manager.Start(&scene), 0);
  while (manager.IsRendering() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  manager.StopAndWait();
  MeshOctree_SetDebugAllocFailures(-1, 0);
  EXPECT_EQ(manager.GetRenderStatus(), kRenderStatusNoMemory);
  EXPECT_EQ(manager.GetRenderMemoryAvailable(), 7 * kGiB);
  EXPECT_EQ(manager.GetImageWidth(), 0);
}

// Whichever allocation of a render fails (the filter table, any pixel's samples, the render
// data, the octree, the trace records, the bucket queue), the render ends for want of memory
// before the manager hears of it: never an image with holes, never a crash.
TEST_F(RenderFixture, EveryAllocationThatFailsEndsTheRenderForWantOfMemory) {
  AddFloor();
  settings.Width = 1;
  settings.Height = 1;
  settings.FilterTableSize = 2;
  scene.SetRenderSettings(&settings);
  const auto render = [&](T_FakeRenderManager* manager) {
    T_Renderer_01* renderer = nullptr;
    int status = CreateRenderer(&settings, &renderer);
    if (status == 0) status = renderer->Render(&scene, manager);
    DestroyRenderer(renderer);
    return status;
  };
  T_FakeRenderManager counted;
  Mem_SetDebugAllocFailures(INT64_MAX, 0);
  ASSERT_EQ(render(&counted), 0);
  const int64_t allocations = Mem_SetDebugAllocFailures(-1, 0);
  // The 33 x 33 bordered pixels' samples alone.
  ASSERT_GT(allocations, 33 * 33);
  for (int64_t skip = 0; skip < allocations; ++skip) {
    T_FakeRenderManager manager;
    Mem_SetDebugAllocFailures(skip, INT64_MAX);
    const int status = render(&manager);
    Mem_SetDebugAllocFailures(-1, 0);
    // The scene's own failure, for its render data, is reported as such too.
    ASSERT_EQ(status, kRenderStatusNoMemory) << "allocation " << skip << " of " << allocations;
    ASSERT_TRUE(manager.Events.empty()) << "allocation " << skip;
  }
}

TEST_F(RenderFixture, HostileSettingsStillRender) {
  const struct {
    const char* what;
    void (*set)(T_RenderSettings*);
  } cases[] = {
      {"unknown filter", [](T_RenderSettings* s) { s->FilterCode = 0x90009; }},
      {"filter code 0", [](T_RenderSettings* s) { s->FilterCode = 0; }},
      {"NaN radius", [](T_RenderSettings* s) { s->FilterRadius = std::numeric_limits<float>::quiet_NaN(); }},
      {"huge table", [](T_RenderSettings* s) { s->FilterTableSize = INT_MAX; }},
      {"negative table", [](T_RenderSettings* s) { s->FilterTableSize = -1; }},
      {"bucket of 7", [](T_RenderSettings* s) { s->BucketSize = 7; }},
      {"bucket of 1", [](T_RenderSettings* s) { s->BucketSize = 1; }},
      {"negative bucket", [](T_RenderSettings* s) { s->BucketSize = -5; }},
      {"huge bucket", [](T_RenderSettings* s) { s->BucketSize = INT_MAX; }},
      {"negative samples", [](T_RenderSettings* s) { s->SamplesPerPixel = -3; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    settings.BackgroundColor = {0.5f, 0.25f, 1.0f, 1.0f};
    c.set(&settings);
    T_FakeRenderManager manager;
    RendererPtr renderer = Render(&manager);
    for (const T_Vector4f& p : Pixels(*renderer)) ExpectPixel(p, 0.5f, 0.25f, 1.0f, 0.0f, 1e-6f);
    EXPECT_EQ(manager.BucketEnds.size(), manager.BucketBegins.size() + 1);
  }
}

TEST_F(RenderFixture, NegativeGlobalLightLevelBetweenTwoPlanesEnds) {
  // The floor and a ceiling above the camera block every sky sample that faces them, and
  // three samples of each pattern may spawn an indirect ray: compared unsigned, a level of
  // -1 would let rays bounce between the two until the stack runs out.
  scene.AddObject(new T_GeomPlane(1e7f, 1e7f), 0);
  auto* ceiling = new T_GeomPlane(1e7f, 1e7f);
  ceiling->SetPosition({0.0f, 0.0f, 2e5f});
  scene.AddObject(ceiling, 0);
  settings.SkyLightQuality = 24;
  settings.GILevel = -1;
  T_FakeRenderManager manager;
  RendererPtr renderer = Render(&manager);
  T_RenderSettings used;
  renderer->GetSettings(&used);
  EXPECT_EQ(used.GILevel, 0);
}

TEST_F(RenderFixture, NullSceneOrManagerIsRefused) {
  RendererPtr renderer = MakeRenderer(settings);
  T_FakeRenderManager manager;
  EXPECT_EQ(renderer->Render(nullptr, &manager), -1);
  EXPECT_EQ(renderer->Render(&scene, nullptr), -1);
  EXPECT_TRUE(manager.Events.empty());
}

}  // namespace
