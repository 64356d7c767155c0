// Lunedra viewport effect: shades every object of the hardware viewport and draws the
// outlines of the selected or wireframe objects.
//
// Matrices arrive row-major, as the engine keeps them, uploaded untransposed: the product
// "row vector v times matrix M" of the engine is M * v here.

uniform mat4 WorldViewProjTM;   // object space to clip space
uniform mat4 CameraTM;          // camera to world
uniform mat4 WorldTM;           // object to world
uniform vec4 DiffuseColor;      // object colour, already raised to 1/2.2
uniform vec4 SpecularColor;     // highlight colour, likewise
uniform float Specular_Level;   // highlight height
uniform float Specular_PwrUp;   // highlight shape exponent, inner
uniform float Specular_PwrDn;   // highlight shape exponent, outer
uniform float InvViewWidth;     // 1 / render rectangle width
uniform float InvViewHeight;    // 1 / render rectangle height
uniform bool Wireframe_Enabled = true;
uniform bool Cartoon_Enabled = false;
uniform bool ShadeSmooth_Enabled = false;
uniform bool NormalMode_Enabled = true;

vec4 Mul(vec4 v, mat4 m) { return m * v; }

#ifdef VERTEX_SHADER

layout(location = 0) in vec4 inPosition;  // three floats, w = 1
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inUvw;
layout(location = 3) in vec3 inFaceNormal;

out vec4 vWorldPosition;
out vec3 vWorldNormal;
out vec3 vUvw;
out vec3 vWorldFaceNormal;

void vs_fn() {
  gl_Position = Mul(inPosition, WorldViewProjTM);
  vec4 world = Mul(inPosition, WorldTM);
  vWorldPosition = vec4(world.xyz / world.w, 1.0);
  vWorldNormal = normalize(Mul(vec4(normalize(inNormal), 0.0), WorldTM).xyz);
  vWorldFaceNormal = normalize(Mul(vec4(normalize(inFaceNormal), 0.0), WorldTM).xyz);
  vUvw = inUvw;
}

// The outline position comes out already projected (w = +-1), a hair nearer than the
// object's own faces; without wireframe it is pushed beyond the far plane.
vec4 OutlinePosition() {
  vec4 p = Mul(inPosition, WorldViewProjTM);
  p /= abs(p.w);
  p.z -= 0.000001;
  if (!Wireframe_Enabled) p.z = 2.0;
  vec4 world = Mul(inPosition, WorldTM);
  vWorldPosition = vec4(world.xyz / world.w, 1.0);
  vWorldNormal = Mul(vec4(inNormal, 0.0), WorldTM).xyz;
  vWorldFaceNormal = normalize(Mul(vec4(normalize(inFaceNormal), 0.0), WorldTM).xyz);
  vUvw = inUvw;
  return p;
}

// Four copies half a pixel apart make the one-pixel outline about two pixels wide.
void vs_fn_wireframe_shift_R() { gl_Position = OutlinePosition() + vec4(InvViewWidth, 0.0, 0.0, 0.0); }
void vs_fn_wireframe_shift_L() { gl_Position = OutlinePosition() - vec4(InvViewWidth, 0.0, 0.0, 0.0); }
void vs_fn_wireframe_shift_T() { gl_Position = OutlinePosition() + vec4(0.0, InvViewHeight, 0.0, 0.0); }
void vs_fn_wireframe_shift_B() { gl_Position = OutlinePosition() - vec4(0.0, InvViewHeight, 0.0, 0.0); }

#endif

#ifdef FRAGMENT_SHADER

in vec4 vWorldPosition;
in vec3 vWorldNormal;
in vec3 vUvw;
in vec3 vWorldFaceNormal;

layout(location = 0) out vec4 outColor;

float Get_Specular_Value(float value, float level, float pwrUp, float pwrDn) {
  if (value < 0.0) return 0.0;
  return level * pow(abs(1.0 - pow(abs(1.0 - value), pwrUp)), pwrDn);
}

void ps_fn() {
  // Two lights fixed to the camera, given in camera space.
  vec3 l0 = normalize(Mul(vec4(150.0, 150.0, 300.0, 0.0), CameraTM).xyz);
  vec3 l1 = normalize(Mul(vec4(-150.0, -150.0, -100.0, 0.0), CameraTM).xyz);
  vec3 cameraPosition = CameraTM[3].xyz / CameraTM[3].w;
  vec3 n = normalize(ShadeSmooth_Enabled ? vWorldNormal : vWorldFaceNormal);
  float d0 = max(0.0, dot(n, l0));
  float d1 = max(0.0, dot(n, l1));
  vec3 r = reflect(normalize(vWorldPosition.xyz - cameraPosition), n);
  float s0 = Get_Specular_Value(d0 * dot(l0, r), Specular_Level, Specular_PwrUp, Specular_PwrDn);
  float s1 = Get_Specular_Value(d1 * dot(l1, r), Specular_Level, Specular_PwrUp, Specular_PwrDn);
  float s = s0 + s1;
  float d = d0 + d1;
  if (Cartoon_Enabled) {
    s = floor(5.0 * s) * 0.2;
    d = floor(10.0 * d) * 0.1;
  }
  vec3 color = NormalMode_Enabled ? n * 0.5 + 0.5 : d * DiffuseColor.rgb;
  color += (1.0 - color) * SpecularColor.rgb * s;
  outColor = vec4(color, 1.0);
}

void ps_fn_flatcolor() { outColor = DiffuseColor; }

void ps_fn_wireframe() { outColor = vec4(0.0, 0.0, 0.0, 1.0); }

#endif

technique T0
{
  pass P0 { MultiSampleAntialias = true; FillMode = Solid; CullMode = None;
            VertexShader = vs_fn; PixelShader = ps_fn; }
  pass Pass_FlatColor { MultiSampleAntialias = true; FillMode = Solid; CullMode = None;
                        VertexShader = vs_fn; PixelShader = ps_fn_flatcolor; }
  pass P1 { MultiSampleAntialias = true; FillMode = Wireframe; CullMode = None;
            VertexShader = vs_fn_wireframe_shift_R; PixelShader = ps_fn_wireframe; }
  pass P2 { MultiSampleAntialias = true; FillMode = Wireframe; CullMode = None;
            VertexShader = vs_fn_wireframe_shift_L; PixelShader = ps_fn_wireframe; }
  pass P3 { MultiSampleAntialias = true; FillMode = Wireframe; CullMode = None;
            VertexShader = vs_fn_wireframe_shift_T; PixelShader = ps_fn_wireframe; }
  pass P4 { MultiSampleAntialias = true; FillMode = Wireframe; CullMode = None;
            VertexShader = vs_fn_wireframe_shift_B; PixelShader = ps_fn_wireframe; }
}
