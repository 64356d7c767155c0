#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/picture.h"
#include "scene/asset_table.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Colours as the DIB words the picture writer takes: 0x00RRGGBB.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGrey51 = 0x333333;

// An opaque BMP, rows given top first.
void WritePicture(const std::u16string& path, uint32_t width, uint32_t height,
                  const std::vector<uint32_t>& words) {
  ASSERT_TRUE(picture::EncodeFile(path, picture::Format::Bmp, width, height, words.data()));
}

// Runs the test from inside a folder, so relative paths resolve there.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() {
    std::error_code error;
    fs::current_path(previous_, error);
  }

 private:
  fs::path previous_;
};

// Every test runs in a fresh folder of its own.
class AssetTable : public testing::Test {
 protected:
  TempDir dir;
  InFolder in{dir.path()};
};

std::u16string Utf16(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::u16string(utf8.begin(), utf8.end());  // the test folders are ASCII
}

T_Vector4f Sample(const T_AssetTable& table, int index, float u, float v) {
  T_Vector4f c{-1.0f, -1.0f, -1.0f, -1.0f};
  table.SampleTexture(index, &c, u, v);
  return c;
}

void ExpectColor(const T_Vector4f& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.x, r);
  EXPECT_FLOAT_EQ(c.y, g);
  EXPECT_FLOAT_EQ(c.z, b);
  EXPECT_FLOAT_EQ(c.w, a);
}

TEST_F(AssetTable, NewTableAndOutOfRangeIndices) {
  T_AssetTable table;
  EXPECT_EQ(table.GetTextureCount(), 1);
  EXPECT_EQ(table.GetFileName(), u"Untitled.lndrs");
  EXPECT_EQ(table.GetFullFileName(), Utf16(dir.path() / "Untitled.lndrs"));
  for (int index : {0, 1, -1, 1000}) {
    EXPECT_EQ(table.ResolveIndex(index), 0);
    EXPECT_EQ(table.GetTexturePath(index), u"");
    EXPECT_EQ(table.GetTextureFullPath(index), u"");
    EXPECT_EQ(table.GetTextureGamma(index), 22000);
    EXPECT_EQ(table.GetTextureRequestedGamma(index), 22000);
    ExpectColor(Sample(table, index, 0.5f, 0.5f), 0, 0, 0, 1);
    EXPECT_EQ(table.MakeAlias(index, 0), 0);
    EXPECT_EQ(table.SetTexturePath(index, u"a.bmp", 22000), -1);
  }
  EXPECT_EQ(table.MakeAlias(0, 0), 0);
  EXPECT_EQ(table.GetTextureCount(), 1);
}

TEST_F(AssetTable, OneFileOneEntryWhateverTheSpelling) {
  fs::create_directory("sub");
  WritePicture(u"sub/tex.bmp", 1, 1, {kRed});
  WritePicture(u"sub/TEX.bmp", 1, 1, {kBlue});
  T_AssetTable table;
  const int first = table.AddTexture(u"sub/tex.bmp", 22000);
  EXPECT_EQ(first, 1);
  for (const std::u16string& same : {std::u16string(u"./sub/tex.bmp"), std::u16string(u"sub/../sub//tex.bmp"),
                                     Utf16(dir.path() / "sub" / "tex.bmp")}) {
    EXPECT_EQ(table.AddTexture(same.c_str(), 10000), first);
  }
  EXPECT_EQ(table.GetTextureCount(), 2);
  EXPECT_EQ(table.GetTexturePath(first), u"sub/tex.bmp");
  EXPECT_EQ(table.GetTextureFullPath(first), Utf16(dir.path() / "sub" / "tex.bmp"));

  // File names are case-sensitive: the upper-case name is another file with another picture.
  const int upper = table.AddTexture(u"sub/TEX.bmp", 22000);
  EXPECT_EQ(upper, 2);
  ExpectColor(Sample(table, first, 0.5f, 0.5f), 1.0000001f, 0, 0, 1.0000001f);
  ExpectColor(Sample(table, upper, 0.5f, 0.5f), 0, 0, 1.0000001f, 1.0000001f);
}

TEST_F(AssetTable, SamePathComparesNormalAbsolutePathsExactly) {
  const std::u16string absolute = Utf16(dir.path() / "a" / "c.png");
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int same;
  } cases[] = {
      {u"a/b/../c.png", u"a/c.png", 1},
      {u"./a/./c.png", absolute.c_str(), 1},
      {u"a/c.png", u"a/C.png", 0},
      {u"a/c.png", u"a\\c.png", 0},
      {u"", u"", 0},
      {nullptr, u"a/c.png", 0},
      {u"\xD800x.png", u"\xD800x.png", 0},  // an unpaired surrogate forms no full path
  };
  for (const Case& c : cases) EXPECT_EQ(T_AssetTable::SamePath(c.a, c.b), c.same);
}

TEST_F(AssetTable, MissingFileKeepsItsEntryWithoutAPicture) {
  T_AssetTable table;
  EXPECT_EQ(table.AddTexture(u"missing.png", 18000), 1);
  EXPECT_EQ(table.AddTexture(u"missing.png", 18000), 1);
  EXPECT_EQ(table.GetTextureCount(), 2);
  EXPECT_EQ(table.GetTexturePath(1), u"missing.png");
  EXPECT_EQ(table.GetTextureGamma(1), 22000);
  EXPECT_EQ(table.GetTextureRequestedGamma(1), 18000);
  ExpectColor(Sample(table, 1, 0.5f, 0.5f), 0, 0, 0, 1);
  std::vector<T_Vector4f> baked(6, T_Vector4f{7, 7, 7, 7});
  EXPECT_EQ(table.BakeTexture(1, 3, 2, baked.data()), 0);
  for (const T_Vector4f& c : baked) ExpectColor(c, 0, 0, 0, 0);

  // Once the file is there, naming it again with another gamma loads it with that gamma.
  WritePicture(u"missing.png", 1, 1, {kGreen});
  EXPECT_EQ(table.SetTexturePath(1, u"missing.png", 10000), 0);
  EXPECT_EQ(table.GetTextureGamma(1), 10000);
  ExpectColor(Sample(table, 1, 0.5f, 0.5f), 0, 1, 0, 1);

  // An empty path is kept but matches nothing, not even itself.
  EXPECT_EQ(table.AddTexture(u"", 22000), 2);
  EXPECT_EQ(table.AddTexture(u"", 22000), 3);
}

TEST_F(AssetTable, GammaOfThePictureAndGammaAskedFor) {
  WritePicture(u"t.bmp", 1, 1, {kGrey51});
  T_AssetTable table;
  ASSERT_EQ(table.AddTexture(u"t.bmp", 18000), 1);
  // The picture's tag is 1.8 in single precision times 10000, truncated.
  EXPECT_EQ(table.GetTextureGamma(1), 17999);
  EXPECT_EQ(table.GetTextureRequestedGamma(1), 18000);

  // The same path again changes nothing while its picture is loaded, not even the gamma.
  EXPECT_EQ(table.SetTexturePath(1, u"./t.bmp", 10000), 0);
  EXPECT_EQ(table.GetTextureGamma(1), 17999);
  EXPECT_EQ(table.GetTextureRequestedGamma(1), 18000);
  EXPECT_EQ(table.GetTexturePath(1), u"t.bmp");
}

TEST_F(AssetTable, SamplingRepeatsAndReadsTheBottomRowAtVZero) {
  // Top row red, green; bottom row blue, grey 51.
  WritePicture(u"quad.bmp", 2, 2, {kRed, kGreen, kBlue, kGrey51});
  T_AssetTable table;
  ASSERT_EQ(table.AddTexture(u"quad.bmp", 10000), 1);
  struct Case {
    float u, v;
    T_Vector4f expected;
  } cases[] = {
      {0.25f, 0.25f, {0, 0, 1, 1}}, {0.75f, 0.25f, {0.2f, 0.2f, 0.2f, 1}}, {0.25f, 0.75f, {1, 0, 0, 1}},
      {0.75f, 0.75f, {0, 1, 0, 1}}, {1.25f, -0.25f, {1, 0, 0, 1}},         {-0.25f, 2.75f, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
    ExpectColor(Sample(table, 1, c.u, c.v), c.expected.x, c.expected.y, c.expected.z, c.expected.w);
  }
}

TEST_F(AssetTable, BakeGivesDisplayReadyColourBottomRowFirst) {
  WritePicture(u"col.bmp", 1, 2, {kRed, kGrey51});
  T_AssetTable table;
  ASSERT_EQ(table.AddTexture(u"col.bmp", 22000), 1);
  std::vector<T_Vector4f> baked(4);
  EXPECT_EQ(table.BakeTexture(1, 2, 2, baked.data()), 1);
  for (int j = 0; j < 2; ++j) {
    // Grey 51 is stored as 0.2^2.2 and raised back to about 0.2; alpha stays as sampled.
    EXPECT_NEAR(baked[j].x, 0.2, 1e-6);
    EXPECT_NEAR(baked[j].z, 0.2, 1e-6);
    EXPECT_FLOAT_EQ(baked[j].w, 1.0000001f);
    EXPECT_NEAR(baked[2 + j].x, 1.0, 1e-6);
    EXPECT_EQ(baked[2 + j].y, 0.0f);
  }
  EXPECT_EQ(table.BakeTexture(1, 2, 2, nullptr), 0);
}

TEST_F(AssetTable, TwoEntriesOfOneFileShareOnePicture) {
  WritePicture(u"a.bmp", 1, 1, {kRed});
  WritePicture(u"b.bmp", 1, 1, {kGreen});
  T_AssetTable table;
  ASSERT_EQ(table.AddTexture(u"a.bmp", 22000), 1);
  ASSERT_EQ(table.AddTexture(u"b.bmp", 10000), 2);

  // Pointing entry 2 at entry 1's file makes it an alias: its own picture is released.
  EXPECT_EQ(table.SetTexturePath(2, u"./a.bmp", 10000), 0);
  EXPECT_EQ(table.GetTextureCount(), 3);
  EXPECT_EQ(table.ResolveIndex(2), 1);
  EXPECT_EQ(table.GetTexturePath(2), u"a.bmp");
  EXPECT_EQ(table.GetTextureGamma(2), 22000);
  ExpectColor(Sample(table, 2, 0.5f, 0.5f), 1.0000001f, 0, 0, 1.0000001f);
  // Adding the file again finds the first entry that stands for it.
  EXPECT_EQ(table.AddTexture(u"a.bmp", 22000), 1);

  // Pointing the alias at a new file gives it a record of its own again.
  EXPECT_EQ(table.SetTexturePath(2, u"b.bmp", 10000), 0);
  EXPECT_EQ(table.ResolveIndex(2), 2);
  ExpectColor(Sample(table, 2, 0.5f, 0.5f), 0, 1, 0, 1);
  EXPECT_EQ(table.ResolveIndex(1), 1);

  // An alias below its record's entry, named with its own file again, stays an alias
  // rather than loading a second copy of the picture.
  EXPECT_EQ(table.SetTexturePath(1, u"b.bmp", 22000), 0);
  EXPECT_EQ(table.ResolveIndex(1), 2);
  EXPECT_EQ(table.SetTexturePath(1, u"b.bmp", 22000), 0);
  EXPECT_EQ(table.ResolveIndex(1), 2);
  EXPECT_EQ(table.GetTextureGamma(1), 10000);
}

TEST_F(AssetTable, AliasChainsResolveAndRelink) {
  T_AssetTable table;
  for (const char16_t* name : {u"1.png", u"2.png", u"3.png", u"4.png"}) table.AddTexture(name, 22000);
  EXPECT_EQ(table.MakeAlias(3, 2), 2);
  EXPECT_EQ(table.MakeAlias(2, 1), 1);
  EXPECT_EQ(table.ResolveIndex(3), 1);  // through 2, which gave up its record
  EXPECT_EQ(table.GetTexturePath(3), u"1.png");
  // Already standing for it, or for itself: no change.
  EXPECT_EQ(table.MakeAlias(3, 1), 1);
  EXPECT_EQ(table.MakeAlias(4, 4), 4);
  EXPECT_EQ(table.GetTexturePath(4), u"4.png");
  // The target's resolution counts, and an entry standing for nothing cannot be aliased to.
  EXPECT_EQ(table.MakeAlias(4, 3), 1);
  EXPECT_EQ(table.GetTexturePath(4), u"1.png");
  const int empty = table.AppendEntry();
  EXPECT_EQ(empty, 5);
  EXPECT_EQ(table.ResolveIndex(empty), 0);
  EXPECT_EQ(table.MakeAlias(1, empty), 0);
  EXPECT_EQ(table.GetTexturePath(1), u"1.png");

  // After relinking, 3 points at 1 directly, so emptying 2 leaves 3 where it was.
  table.RelinkAliases();
  EXPECT_EQ(table.MakeAlias(2, 0), 0);
  EXPECT_EQ(table.ResolveIndex(2), 0);
  EXPECT_EQ(table.ResolveIndex(3), 1);
  EXPECT_EQ(table.ResolveIndex(4), 1);
  EXPECT_EQ(table.GetTextureCount(), 6);
}

TEST_F(AssetTable, AppendedEntryRebuildsAStoredIndex) {
  WritePicture(u"a.bmp", 1, 1, {kRed});
  T_AssetTable table;
  ASSERT_EQ(table.AddTexture(u"a.bmp", 22000), 1);
  // As a reader rebuilds stored entries 2 (the same file) and 3 (another file) by index.
  ASSERT_EQ(table.AppendEntry(), 2);
  EXPECT_EQ(table.SetTexturePath(2, u"a.bmp", 22000), 0);
  ASSERT_EQ(table.AppendEntry(), 3);
  EXPECT_EQ(table.SetTexturePath(3, u"c.bmp", 18000), 0);
  EXPECT_EQ(table.ResolveIndex(2), 1);
  EXPECT_EQ(table.ResolveIndex(3), 3);
  EXPECT_EQ(table.GetTexturePath(3), u"c.bmp");
  EXPECT_EQ(table.GetTextureRequestedGamma(3), 18000);
}

TEST_F(AssetTable, WindowsPathsLoadWithSlashesAndKeepTheirSpelling) {
  fs::create_directories("maps/wood");
  WritePicture(u"maps/wood/oak.bmp", 1, 1, {kBlue});
  T_AssetTable table;
  ASSERT_EQ(table.AddTexture(u"maps\\wood\\oak.bmp", 10000), 1);
  EXPECT_EQ(table.GetTexturePath(1), u"maps\\wood\\oak.bmp");
  EXPECT_EQ(table.GetTextureGamma(1), 10000);
  ExpectColor(Sample(table, 1, 0.5f, 0.5f), 0, 0, 1, 1);
}

TEST_F(AssetTable, OverLongPathsAreRefusedAndChangeNothing) {
  const std::u16string longest(32767, u'a');
  const std::u16string tooLong(32768, u'a');
  T_AssetTable table;
  EXPECT_EQ(table.AddTexture(tooLong.c_str(), 22000), 0);
  EXPECT_EQ(table.AddTexture(nullptr, 22000), 0);
  EXPECT_EQ(table.GetTextureCount(), 1);
  EXPECT_EQ(table.AddTexture(longest.c_str(), 22000), 1);
  EXPECT_EQ(table.GetTexturePath(1), longest);

  EXPECT_EQ(table.SetTexturePath(1, tooLong.c_str(), 10000), -1);
  EXPECT_EQ(table.SetTexturePath(1, nullptr, 10000), -1);
  EXPECT_EQ(table.GetTexturePath(1), longest);
  EXPECT_EQ(table.GetTextureRequestedGamma(1), 22000);
  EXPECT_EQ(T_AssetTable::SamePath(tooLong.c_str(), tooLong.c_str()), 0);

  EXPECT_EQ(table.SetFileName(tooLong.c_str()), 0);
  EXPECT_EQ(table.GetFileName(), u"Untitled.lndrs");
  EXPECT_EQ(table.SetFileName(u"scenes/../my.lndrs"), 1);
  EXPECT_EQ(table.GetFileName(), u"scenes/../my.lndrs");
  EXPECT_EQ(table.GetFullFileName(), Utf16(dir.path() / "my.lndrs"));
  EXPECT_EQ(table.SetFileName(longest.c_str()), 1);
  EXPECT_EQ(table.GetFileName(), longest);
}

}  // namespace
