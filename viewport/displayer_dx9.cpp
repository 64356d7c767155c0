/*
 * Implements the hardware viewport driver. Construction creates the device, compiles the effect
 * from the kept source text, looks up its parameter handles and makes the line drawer, then a
 * canvas holding the label font. Each Draw syncs the per-object vertex buffers with the scene's
 * revision stamps, paints gradient backgrounds, draws every cached object through the effect's
 * passes, then the grid, frame and tripod, while labels and axis letters are only queued in Texts.
 * Present reads the frame back into the canvas, writes the queued text and copies it to the
 * window; when the device fails, Recover drops the cache and recreates device, effect and line.
 */
#include "viewport/displayer_dx9.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/color.h"
#include "core/matrix.h"
#include "platform/dialogs.h"
#include "platform/window_focus.h"
#include "scene/material.h"
#include "viewport/d3d_helpers.h"

namespace {

// Shown by the constructor when device creation reports kD3DErrNotAvailable.
constexpr char kNoDirectX[] =
    "DirectX is not installed on your system!\r\n\r\nFor give maximum quality and performance Please\r\n"
    "install DirectX RunTime package.\r\n";

// CreateDeviceObjects looks these up by index into Handles, so their order must match the Param
// enum: 14 names for 14 entries before kParamCount.
constexpr const char* kParamNames[] = {"WorldViewProjTM",     "WorldTM",           "CameraTM",
                                       "DiffuseColor",        "SpecularColor",     "Specular_Level",
                                       "Specular_PwrUp",      "Specular_PwrDn",    "InvViewWidth",
                                       "InvViewHeight",       "Wireframe_Enabled", "Cartoon_Enabled",
                                       "ShadeSmooth_Enabled", "NormalMode_Enabled"};

// Effect passes, in the technique's order.
constexpr uint32_t kPassShaded = 0;
// The flat-colour view fills faces in this pass instead of pass 0.
constexpr uint32_t kPassFlatColor = 1;
// This pass and every later one draws only edges, and only when the object is outlined.
constexpr uint32_t kPassFirstOutline = 2;

bool IsFinite(const T_Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Colours reach the effect already raised to 1/2.2.
T_Vector4f GammaEncoded(const T_Vector4f& c) {
  // Roughly 1/2.2: a channel of 0.25 becomes about 0.533, while 0 and 1 are unchanged; alpha is
  // encoded as well.
  constexpr float kInverseGamma = 0.45454544f;
  return {std::pow(c.x, kInverseGamma), std::pow(c.y, kInverseGamma), std::pow(c.z, kInverseGamma),
          std::pow(c.w, kInverseGamma)};
}

// A mesh channel's arrays, looked up once per mesh. A channel that does not cover every
// face (a mesh without normals or map coordinates) gives zero at every corner, as does an
// index outside its vertices.
class ChannelCorners {
 public:
  // A channel whose face count differs from the mesh's keeps both arrays null, so At gives zero
  // for every corner.
  ChannelCorners(const T_MeshChannel* channel, int32_t faces) {
    if (channel == nullptr || MeshChannel_GetFaceCount(channel) != faces) return;
    vertices = MeshChannel_GetVertexArray(channel);
    triples = MeshChannel_GetFaceArray(channel);
    vertexCount = MeshChannel_GetVertexCount(channel);
    // Without vertices the face array is dropped too, so At never reads from a null vertex array.
    if (vertices == nullptr) triples = nullptr;
  }
  T_Vector3f At(int32_t f, int c) const {
    if (triples == nullptr) return {0.0f, 0.0f, 0.0f};
    // Corner c picks the x, y or z component of the face's index triple.
    const int32_t index = c == 0 ? triples[f].x : c == 1 ? triples[f].y : triples[f].z;
    return index >= 0 && index < vertexCount ? vertices[index] : T_Vector3f{0.0f, 0.0f, 0.0f};
  }

 private:
  const T_Vector3f* vertices = nullptr;
  const T_Vector3i* triples = nullptr;
  int32_t vertexCount = 0;
};

}  // namespace

// On a negative result the constructor has already shown its message; the half-made displayer is
// deleted and null returned.
T_Displayer3D_DX9* T_Displayer3D_DX9::Create(gdi::HWND window, const char* effectSource) {
  int result = 0;
  auto* displayer = new T_Displayer3D_DX9(window, effectSource, &result);
  if (result < 0) {
    delete displayer;
    return nullptr;
  }
  return displayer;
}

T_Displayer3D_DX9::T_Displayer3D_DX9(gdi::HWND window, const char* effectSource, int* result)
    : Window(window), EffectSource(effectSource != nullptr ? effectSource : "") {
  std::string errors;
  *result = CreateDeviceObjects(&errors);
  // The effect compiler's errors are only shown when device creation itself succeeded.
  if (*result == kD3DErrNotAvailable) {
    dialogs::MessageBox(nullptr, QString::fromLatin1(kNoDirectX), kDx9Caption, dialogs::MB_OK);
  } else if (*result < 0 && !errors.empty()) {
    // The compiler's own message.
    dialogs::MessageBox(nullptr, QString::fromStdString(errors), kDx9Caption, dialogs::MB_OK);
  }
  // The canvas is made only once the device works; it starts at zero size and Present grows it to
  // the panel.
  if (*result < 0) return;
  Canvas = DibCanvas_Create(0, 0, 0);
  if (Canvas == nullptr) {
    *result = kD3DErrTarget;
    return;
  }
  // The labels' font, kept by the canvas for the displayer's life.
  DibCanvas_SelectFont(
      Canvas, gdi::CreateFontW(18, 8, 0, 0, 500, 0, 0, 0, gdi::DEFAULT_CHARSET, 0, 0, 0, 0, u"Courier New"));
  // Transparent background mode keeps the labels from painting boxes over the picture.
  DibCanvas_SetBkMode(Canvas, gdi::TRANSPARENT);
}

int T_Displayer3D_DX9::CreateDeviceObjects(std::string* effectErrors) {
  // The line and effect are released before the device they were made with, which matters when
  // Recover calls this again.
  Line.reset();
  Effect.reset();
  Device.reset();
  const int code = D3D_CreateDevice(&Device, Window, 1, 1);
  if (code < 0) return code;
  Effect = gl::Effect::Create(*Device, EffectSource.data(), EffectSource.size(), effectErrors);
  if (Effect == nullptr) {
    // The constructor shows a message only for non-empty errors, so this text guarantees one when
    // the compiler gave none.
    if (effectErrors->empty()) effectErrors->assign("The viewport effect cannot be compiled.");
    // Dropping the device makes the next Draw go to Recover.
    Device.reset();
    return kD3DErrTarget;
  }
  // Handles are indexed by Param, matching kParamNames entry for entry.
  for (int p = 0; p < kParamCount; ++p) Handles[p] = Effect->FindParameter(kParamNames[p]);
  Line = std::make_unique<gl::Line>(*Device);
  return kD3DOk;
}

T_Displayer3D_DX9::~T_Displayer3D_DX9() {
  // The cached buffers are released with the device current when it can be made current.
  if (Device != nullptr && Device->MakeCurrent()) {
    for (MeshEntry& entry : MeshCache) ReleaseEntry(entry);
  }
  // Dependent objects go before the device, as in CreateDeviceObjects.
  Line.reset();
  Effect.reset();
  Device.reset();
  DibCanvas_Destroy(Canvas);
}

// Assigning a default entry frees both buffers and clears Built, Stamp and the counts, so the slot
// is rebuilt on the next sync.
void T_Displayer3D_DX9::ReleaseEntry(MeshEntry& entry) { entry = MeshEntry{}; }

int T_Displayer3D_DX9::SyncMeshCache(const T_Scene3D* scene) {
  const int built = Displayer_SyncCache(
      MeshCache, scene, ReleaseEntry,
      [this](MeshEntry& entry, const T_Object3D& object) { BuildMeshEntry(entry, object); });
  // BuildCount accumulates over the displayer's life for GetCacheBuildCount.
  BuildCount += built;
  return built;
}

void T_Displayer3D_DX9::BuildMeshEntry(MeshEntry& entry, const T_Object3D& object) {
  T_Matrix4x4f identity;
  // The render mesh is built in the object's own space; DrawObject applies the world matrix
  // through the effect.
  Matrix4x4f_Identity(&identity);
  T_WireMesh* wire = object.BuildWireMesh();
  T_MeshBuffer* mesh = object.BuildRenderMesh(&identity);
  // An object without either mesh (a fixed mesh holding none) draws nothing until its stamp changes.
  if (wire != nullptr && mesh != nullptr) FillMeshEntry(entry, mesh, wire);
  // Both meshes are freed once their data sits in the vertex buffers; the wire mesh needs its
  // contents freed and the object deleted.
  if (mesh != nullptr) Mesh_Free(mesh);
  if (wire != nullptr) {
    WireMesh_Free(wire);
    delete wire;
  }
}

void T_Displayer3D_DX9::FillMeshEntry(MeshEntry& entry, const T_MeshBuffer* mesh, const T_WireMesh* wire) {
  // Edges: every polygon closed on itself; polygons too short for a face or with
  // non-finite vertices (possible in meshes from files) are left out. Sized once: a large
  // mesh would otherwise be copied over and over as the list grows.
  const int polygons = WireMesh_GetPolygonCount(wire);
  // First pass: total corners size the edge list, the longest polygon sizes the read buffer.
  size_t corners = 0, longest = 0;
  for (int p = 0; p < polygons; ++p) {
    // A negative vertex count is taken as zero here; the second pass skips such polygons below 3.
    const auto count = static_cast<size_t>(std::max(WireMesh_GetPolygonVertexCount(wire, p), 0));
    corners += count;
    longest = std::max(longest, count);
  }
  std::vector<T_Vector3f> edges, polygon(longest);
  // Each corner adds one edge of two vertices: a quad gives 4 edges and 8 vertices.
  edges.reserve(2 * corners);
  for (int p = 0; p < polygons; ++p) {
    const int count = WireMesh_GetPolygonVertexCount(wire, p);
    if (count < 3) continue;
    WireMesh_GetPolygonVertices(wire, polygon.data(), p);
    // Only the first count entries of the shared buffer belong to this polygon.
    if (!std::all_of(polygon.begin(), polygon.begin() + count, IsFinite)) continue;
    for (int k = 0; k < count; ++k) {
      edges.push_back(polygon[static_cast<size_t>(k)]);
      // The modulo closes the polygon: in a quad corner 3 pairs with corner 0.
      edges.push_back(polygon[static_cast<size_t>((k + 1) % count)]);
    }
  }
  entry.EdgeCount = static_cast<uint32_t>(edges.size() / 2);
  entry.Edges =
      Device->CreateVertexBuffer(gl::VertexLayout::Edge, edges.data(), edges.size() * sizeof(T_Vector3f));
  // A failed buffer leaves a zero count, so DrawObject never draws from it.
  if (entry.Edges == nullptr) entry.EdgeCount = 0;

  // Triangles: position, vertex normal, map channel 0 and the face normal per corner.
  const int32_t faces = std::max(Mesh_GetFaceCount(mesh), 0);
  const ChannelCorners positions(Mesh_GetVertexChannel(mesh), faces);
  const ChannelCorners normals(Mesh_GetNormalChannel(mesh), faces);
  const ChannelCorners maps(Mesh_GetMapChannel(mesh, 0), faces);
  // Twelve vectors per face: three corners, each with position, normal, map coordinate and face
  // normal.
  std::vector<T_Vector3f> triangles(static_cast<size_t>(faces) * 12);
  T_Vector3f* out = triangles.data();
  for (int32_t f = 0; f < faces; ++f) {
    const T_Vector3f p[3] = {positions.At(f, 0), positions.At(f, 1), positions.At(f, 2)};
    // A face with a non-finite corner writes nothing and out does not advance.
    if (!IsFinite(p[0]) || !IsFinite(p[1]) || !IsFinite(p[2])) continue;
    T_Vector3f e1, e2, n;
    Vector3f_Normalize(
        &n, Vector3f_Cross(&n, Vector3f_Subtract(&e1, &p[1], &p[0]), Vector3f_Subtract(&e2, &p[2], &p[0])));
    for (int c = 0; c < 3; ++c) {
      *out++ = p[c];
      *out++ = normals.At(f, c);
      *out++ = maps.At(f, c);
      *out++ = n;
    }
  }
  // Trims to what was written: 10 faces with 2 skipped leave 96 vectors, so FaceCount is 8.
  triangles.resize(static_cast<size_t>(out - triangles.data()));
  entry.FaceCount = static_cast<uint32_t>(triangles.size() / 12);
  entry.Triangles = Device->CreateVertexBuffer(gl::VertexLayout::Triangle, triangles.data(),
                                               triangles.size() * sizeof(T_Vector3f));
  if (entry.Triangles == nullptr) entry.FaceCount = 0;
}

// Copies the text, since queued items are written only in Present, after the caller's buffer may
// be gone.
void T_Displayer3D_DX9::QueueText(const char16_t* text, int length, const gdi::RECT& rect, uint32_t format,
                                  gdi::COLORREF color) {
  TextItem item;
  // A negative length means a terminated string; either way at most 63 units are kept so the
  // terminator fits.
  const int n = std::min(length < 0 ? static_cast<int>(std::char_traits<char16_t>::length(text)) : length,
                         kHeaderLabelCapacity - 1);
  std::copy_n(text, n, item.Text);
  item.Text[n] = u'\0';
  item.Rect = rect;
  item.Format = format;
  item.Color = color;
  Texts.push_back(item);
}

void T_Displayer3D_DX9::DrawObject(const T_Scene3D* scene, const T_Viewport3DView* view, int index,
                                   const MeshEntry& entry, const T_Matrix4x4f& viewProjection,
                                   const T_Matrix4x4f& camera) {
  const T_Object3D* object = scene->GetObject(index);
  if (object == nullptr) return;
  const bool isLight = (object->GetTypeId() & TYPECAT_LIGHT) != 0;
  const bool selected = index == scene->GetSelected();
  // The selected object is always outlined, whatever the wireframe flag says.
  const bool wireframe = selected || view->HasFlags(VIEWFLAG_WIREFRAME) != 0;
  const int32_t style = view->GetShadeStyle();
  const bool shaded = view->HasFlags(VIEWFLAG_SHADED) != 0;

  T_Matrix4x4f world, worldViewProjection;
  object->GetMatrix(&world);
  Matrix4x4f_Multiply(&worldViewProjection, &world, &viewProjection);
  T_Vector4f diffuse{0.0f, 0.0f, 0.0f, 0.0f}, specular{0.0f, 0.0f, 0.0f, 0.0f};
  float level = 0.0f, pwrUp = 0.0f, pwrDn = 0.0f;
  // A light is drawn in its own colour with a black specular and zero specular level and
  // exponents.
  if (isLight) {
    T_Vector3f rgb;
    Color_PackedToFloat3(&rgb, object->GetColor());
    diffuse = {rgb.x, rgb.y, rgb.z, 1.0f};
    specular = {0.0f, 0.0f, 0.0f, 1.0f};
  } else if (const T_Material* material = Displayer_ObjectMaterial(scene, index)) {
    T_MaterialParams params;
    material->GetParams(&params);
    diffuse = params.DiffuseColor;
    specular = params.SpecularColor;
    level = params.SpecularLevel;
    pwrUp = params.SpecularPeak;
    pwrDn = params.SpecularHillside;
  }
  diffuse = GammaEncoded(diffuse);
  specular = GammaEncoded(specular);
  const auto& v = *view;
  // The inverse sizes are of the render rectangle, not the whole panel.
  const float invWidth = 1.0f / static_cast<float>(v.GetWidth());
  const float invHeight = 1.0f / static_cast<float>(v.GetHeight());

  Effect->SetTechnique("T0");
  // Begin returns the technique's pass count; each pass is checked against the constants above.
  const uint32_t passes = Effect->Begin();
  for (uint32_t pass = 0; pass < passes; ++pass) {
    // A pass with nothing to draw is skipped: binding it alone changes no pixel.
    const bool drawsFaces = pass == kPassShaded      ? shaded && style != SHADE_FLAT_COLOR
                            : pass == kPassFlatColor ? shaded && style == SHADE_FLAT_COLOR
                                                     : false;
    const bool drawsEdges = pass >= kPassFirstOutline && wireframe;
    // A pass runs only when it has a buffer with something in it to draw.
    if (!(drawsFaces && entry.Triangles != nullptr && entry.FaceCount > 0) &&
        !(drawsEdges && entry.Edges != nullptr && entry.EdgeCount > 0))
      continue;
    // All parameters are set inside the pass loop, before each BeginPass.
    Effect->SetMatrix(Handles[kWorldViewProj], &worldViewProjection.m00);
    Effect->SetMatrix(Handles[kWorld], &world.m00);
    Effect->SetMatrix(Handles[kCamera], &camera.m00);
    Effect->SetVector(Handles[kDiffuse], &diffuse.x);
    Effect->SetVector(Handles[kSpecular], &specular.x);
    Effect->SetFloat(Handles[kSpecularLevel], level);
    Effect->SetFloat(Handles[kSpecularPwrUp], pwrUp);
    Effect->SetFloat(Handles[kSpecularPwrDn], pwrDn);
    Effect->SetFloat(Handles[kInvViewWidth], invWidth);
    Effect->SetFloat(Handles[kInvViewHeight], invHeight);
    Effect->SetBool(Handles[kWireframe], wireframe);
    Effect->SetBool(Handles[kCartoon], style == SHADE_CARTOON);
    Effect->SetBool(Handles[kShadeSmooth], style != SHADE_FLAT);
    // Normal mode does not apply to lights.
    Effect->SetBool(Handles[kNormalMode], view->HasFlags(VIEWFLAG_NORMAL_MODE) != 0 && !isLight);
    Effect->BeginPass(pass);
    // A face pass draws three vertices per face; an edge pass two per edge.
    if (drawsFaces) Device->Draw(*entry.Triangles, gl::Primitive::Triangles, entry.FaceCount * 3);
    else Device->Draw(*entry.Edges, gl::Primitive::Lines, entry.EdgeCount * 2);
    Effect->EndPass();
  }
  Effect->End();
}

void T_Displayer3D_DX9::Draw(T_Scene3D* scene, T_Viewport3DView* view, gdi::HWND window, gdi::POINT) {
  if (view == nullptr) return;
  // Without a usable device nothing is drawn; Recover tries to recreate it.
  if (Device == nullptr || !Device->MakeCurrent()) {
    Recover(window);
    return;
  }
  const uint32_t panelWidth = view->GetPanelWidth(), panelHeight = view->GetPanelHeight();
  // When the target cannot be sized this frame is skipped.
  if (!Device->EnsureTargetSize(panelWidth, panelHeight)) return;
  const auto pw = static_cast<int32_t>(panelWidth), ph = static_cast<int32_t>(panelHeight);
  const auto left = static_cast<int32_t>(view->GetLeft()), top = static_cast<int32_t>(view->GetTop());
  const auto rw = static_cast<int32_t>(view->GetWidth()), rh = static_cast<int32_t>(view->GetHeight());
  // full covers the panel; rect is the render rectangle where the objects are projected.
  const gl::Viewport full{0, 0, pw, ph};
  const gl::Viewport rect{left, top, rw, rh};

  Device->SetViewport(full);
  // The target may be larger than the panel; only the panel is ever shown.
  Device->SetScissor(&full);
  // Depth and stencil only: the two gradients below paint every pixel of the panel, so the
  // colour clear (0x202020) would be overwritten wholly, and on a multisampled target it
  // costs as much as a full-panel fill.
  Device->ClearDepthStencil(1.0f, 0);
  // The cache is synced before drawing so each entry matches its object's current stamp.
  SyncMeshCache(scene);
  // Texts holds only this frame's labels; the vector's allocation is reused.
  Texts.clear();

  // Backgrounds: the panel, then the render rectangle, both vertical gradients. The panel's
  // gradient is drawn only where the rectangle will not cover it: the same pixels, without
  // shading the whole panel twice.
  const gdi::RECT panelRect{0, 0, pw, ph};
  const gdi::RECT renderRect{left, top, left + rw, top + rh};
  // Strips above, below, left and right of the render rectangle. For an 800x600 panel with the
  // rectangle at left 100, width 600, height 600, the top and bottom strips have zero height and
  // are skipped, leaving {0, 0, 100, 600} and {700, 0, 100, 600}.
  const gl::Viewport around[4] = {{0, 0, pw, top},
                                  {0, top + rh, pw, ph - top - rh},
                                  {0, top, left, rh},
                                  {left + rw, top, pw - left - rw, rh}};
  for (const gl::Viewport& strip : around) {
    if (strip.width <= 0 || strip.height <= 0) continue;
    Device->SetScissor(&strip);
    // Each strip fills the whole panel rectangle while the scissor limits it, so the gradient runs
    // continuously across strips.
    D3D_FillRect(Device.get(), &panelRect, 1.0f, 0x404040, 0x404040, 0x808080, 0x808080);
  }
  Device->SetScissor(&full);
  D3D_FillRect(Device.get(), &renderRect, 1.0f, 0x000000, 0x000000, 0x404040, 0x404040);

  Device->SetViewport(rect);
  T_Matrix4x4f viewMatrix, projection, camera, viewProjection;
  view->GetViewMatrixF(&viewMatrix);
  view->GetProjectionMatrixF(&projection);
  view->GetCameraMatrixF(&camera);
  // Computed once per frame and shared by every object and the grid.
  Matrix4x4f_Multiply(&viewProjection, &viewMatrix, &projection);
  // Entries without either buffer are skipped, such as objects whose meshes could not be built.
  for (size_t i = 0; i < MeshCache.size(); ++i)
    if (MeshCache[i].Edges != nullptr || MeshCache[i].Triangles != nullptr)
      DrawObject(scene, view, static_cast<int>(i), MeshCache[i], viewProjection, camera);

  // The line drawer maps into the current viewport, so the grid goes through the plain
  // view-projection: no shift by the rectangle's position is needed to meet the objects.
  if (Line != nullptr && view->HasFlags(VIEWFLAG_GRID))
    D3D_DrawGrid(Line.get(), &viewProjection, &viewMatrix, 5, 5, 10.0f);

  // The frame bands are in panel coordinates, so the viewport returns to the full panel.
  Device->SetViewport(full);
  constexpr uint32_t kFrame = 0xB09000;
  gdi::RECT bands[4];
  Displayer_FrameBands(renderRect, bands);
  for (const gdi::RECT& band : bands) D3D_FillRect(Device.get(), &band, 0.0f, kFrame, kFrame, kFrame, kFrame);

  T_HeaderLabel labels[3];
  Displayer_HeaderLabels(view, u"DirectX", labels);
  for (const T_HeaderLabel& label : labels)
    QueueText(label.Text, -1, label.Rect, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE, label.Color);

  // Both the tripod lines and their letters need the line drawer.
  if (Line != nullptr) {
    T_TripodSegment tripod[3];
    Displayer_Tripod(view, tripod);
    static const uint32_t kBorder[3] = {0xFFFF8080, 0xFF80FF80, 0xFF8080FF};
    static const uint32_t kPure[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // Pass 0 draws all three 4-pixel light borders, then pass 1 draws the 3-pixel pure lines over
    // them.
    for (int pass = 0; pass < 2; ++pass) {
      Line->SetWidth(pass == 0 ? 4.0f : 3.0f);
      for (int k = 0; k < 3; ++k) {
        const float points[2][2] = {
            {static_cast<float>(tripod[k].From.x), static_cast<float>(tripod[k].From.y)},
            {static_cast<float>(tripod[k].To.x), static_cast<float>(tripod[k].To.y)}};
        Line->Draw(points, 2, pass == 0 ? kBorder[k] : kPure[k]);
      }
    }
    static const char16_t* const kLetters[3] = {u"x", u"y", u"z"};
    // COLORREF values: x red, y green, z blue.
    static const gdi::COLORREF kLetterColors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int k = 0; k < 3; ++k) {
      const gdi::POINT end = tripod[k].To;
      // Each letter is centred in a 20x20 box just above the axis' end point.
      QueueText(kLetters[k], 1, {end.x - 10, end.y - 20, end.x + 10, end.y}, gdi::DT_CENTER | gdi::DT_VCENTER,
                kLetterColors[k]);
    }
  }

  // A failed read-back counts as a lost device.
  if (!Present(panelWidth, panelHeight, window)) Recover(window);
}

bool T_Displayer3D_DX9::Present(uint32_t width, uint32_t height, gdi::HWND window) {
  // The first resize grows the allocation to cover the panel, the second sets the visible size, so
  // the allocation only ever grows.
  if (!DibCanvas_Resize(Canvas, std::max(width, Canvas->allocWidth), std::max(height, Canvas->allocHeight),
                        0) ||
      !DibCanvas_Resize(Canvas, width, height, 0))
    return true;  // no memory for the picture: nothing to show, but the device is fine
  // The picture is read into the canvas' first row, with the allocation width given along with the
  // frame size.
  if (!Device->ReadPixels(Canvas->rows[0], Canvas->allocWidth, width, height)) return false;
  // Text is written onto the read-back picture with the canvas' 2D layer, after all device
  // drawing.
  for (TextItem& item : Texts) {
    DibCanvas_SetTextColor(Canvas, item.Color);
    DibCanvas_DrawText(Canvas, item.Text, -1, &item.Rect, item.Format, nullptr);
  }
  DibCanvas_BlitToWindow(Canvas, 0, 0, window);
  return true;
}

void T_Displayer3D_DX9::Recover(gdi::HWND window) {
  // Without focus nothing changes and the next Draw tries again.
  if (!Window_HasFocus(window)) return;  // the next draw tries again
  // The buffers belong to the old device, so the whole cache goes and the next sync rebuilds every
  // entry.
  for (MeshEntry& entry : MeshCache) ReleaseEntry(entry);
  MeshCache.clear();
  std::string errors;
  // The compiler's message is not shown here, only a fixed one.
  if (CreateDeviceObjects(&errors) < 0)
    dialogs::MessageBox(nullptr, "DeviceReset Failed!", QString(), dialogs::MB_OK);
}
