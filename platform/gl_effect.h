#pragma once
// Effects for the OpenGL device, the stand-in for D3DX effects: one GLSL source holds the
// global parameters and every shader function, with the vertex-stage part inside
// `#ifdef VERTEX_SHADER` and the fragment-stage part inside `#ifdef FRAGMENT_SHADER`, and
// one or more technique blocks that name each pass's entry functions and render states:
//
//   technique T0
//   {
//     pass P0 { MultiSampleAntialias = true; FillMode = Solid; CullMode = None;
//               VertexShader = vs_fn; PixelShader = ps_fn; }
//   }
//
// The technique blocks are cut out of the GLSL (line numbers are kept for the compiler's
// messages) and every pass becomes one program whose main() calls the named functions.
// Parameters are the programs' uniforms, set by name or by handle and uploaded at BeginPass;
// a parameter never set keeps the value its declaration gives it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gl {

class Device;

class Effect {
 public:
  // Null on a compile, link or technique error, with the messages in *errors.
  static std::unique_ptr<Effect> Create(Device& device, const char* source, size_t length,
                                        std::string* errors);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Handle of the named parameter, -1 when no pass uses it.
  int FindParameter(const char* name) const;
  // Setters on a handle; -1 is ignored. Matrices are 16 floats, row-major as the engine
  // keeps them (uploaded untransposed).
  void SetMatrix(int handle, const float* m16);
  void SetVector(int handle, const float* v4);
  void SetFloat(int handle, float value);
  void SetBool(int handle, bool value);

  // Selects the named technique; false when there is none of that name.
  bool SetTechnique(const char* name);
  // Pass count of the selected technique.
  uint32_t Begin();
  // Uses the pass's program with the parameters' current values and its render states.
  void BeginPass(uint32_t pass);
  void EndPass();
  void End();

  uint32_t GetPassCount() const;
  const char* GetPassName(uint32_t pass) const;

 private:
  struct Parameter {
    std::string name;
    unsigned type = 0;
    float value[16] = {};
    bool set = false;
  };
  struct Pass {
    std::string name, vertexEntry, fragmentEntry;
    bool wireframe = false;
    int cull = 0;  // 0 none, 1 clockwise, 2 counter-clockwise
    bool multisample = true;
    unsigned program = 0;
    std::vector<int> locations;  // per parameter, -1 when the program does not use it
  };
  struct Technique {
    std::string name;
    std::vector<Pass> passes;
  };

  Effect() = default;
  bool Parse(std::string* glsl, std::string* errors);
  bool Build(const std::string& glsl, std::string* errors);
  void Store(int handle, const float* values, int count);

  std::vector<Technique> techniques;
  std::vector<Parameter> parameters;
  Technique* current = nullptr;
};

}  // namespace gl
