/*
 * Loads a Direct3D-style effect text into OpenGL programs. Create parses the technique and pass
 * blocks, blanks them out of the text, and compiles each pass from the remaining GLSL with a stage
 * define and a main that calls the pass's named entry function. The uniforms of all passes form
 * one parameter table whose index is the handle, and each pass keeps one location per parameter in
 * the same order. Set calls only store values; BeginPass uploads them and applies the pass's fill,
 * cull and multisample state. A frame runs SetTechnique, Begin, BeginPass and EndPass for each
 * pass, then End.
 */
#include "platform/gl_effect.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cctype>
#include <cstring>

#include "platform/gl_device.h"

namespace gl {

namespace {

// Tokens of a technique block: words and the punctuation { } = ;.
class Scanner {
 public:
  // Keeps a reference, so the text must outlive the scanner and stay unchanged while it scans.
  Scanner(const std::string& text, size_t at) : text(text), at(at) {}

  // The next token, or "" at the end of the text.
  std::string Next() {
    SkipSpace();
    if (at >= text.size()) return {};
    const char c = text[at];
    if (c == '{' || c == '}' || c == '=' || c == ';') return std::string(1, text[at++]);
    // A word is a run of letters, digits and underscores; "Wire-frame" scans as "Wire", "-",
    // "frame".
    const size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
    if (at == start) ++at;  // an unexpected character is a token of its own
    return text.substr(start, at - start);
  }
  size_t Position() const { return at; }

 private:
  void SkipSpace() {
    for (;;) {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      // Line comments count as space; at the end of the text the compare simply fails to match.
      if (text.compare(at, 2, "//") != 0) return;
      while (at < text.size() && text[at] != '\n') ++at;
    }
  }
  const std::string& text;
  size_t at;
};

// Start of the next line at or after `from` whose first word is "technique", or npos.
size_t FindTechnique(const std::string& text, size_t from) {
  // Scans line by line, allowing spaces and tabs before the word; "technique" must be followed by
  // white space or the end, so "techniques" does not match.
  for (size_t line = from; line < text.size();) {
    size_t word = line;
    while (word < text.size() && (text[word] == ' ' || text[word] == '\t')) ++word;
    if (text.compare(word, 9, "technique") == 0 &&
        (word + 9 >= text.size() || std::isspace(static_cast<unsigned char>(text[word + 9]))))
      return word;
    const size_t end = text.find('\n', line);
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return std::string::npos;
}

bool ParseBool(const std::string& v, bool* out) {
  // Only these three spellings of each value are accepted; anything else becomes an unknown state
  // in Parse.
  if (v == "true" || v == "TRUE" || v == "True") return *out = true, true;
  if (v == "false" || v == "FALSE" || v == "False") return *out = false, true;
  return false;
}

}  // namespace

std::unique_ptr<Effect> Effect::Create(Device& device, const char* source, size_t length,
                                       std::string* errors) {
  std::string scratch;
  // Messages go to a scratch string when the caller wants none.
  std::string* log = errors != nullptr ? errors : &scratch;
  if (source == nullptr || !device.MakeCurrent()) {
    log->append("No device for the effect.\n");
    return nullptr;
  }
  std::unique_ptr<Effect> effect(new Effect());
  // The text ends at length or at the first NUL, whichever comes first.
  std::string glsl(source, strnlen(source, length));
  if (!effect->Parse(&glsl, log) || !effect->Build(glsl, log)) return nullptr;
  // Parse fails when there is no technique, so front() exists here; the first technique stays
  // current until SetTechnique.
  effect->current = &effect->techniques.front();
  return effect;
}

Effect::~Effect() {
  for (Technique& t : techniques)
    for (Pass& p : t.passes) DeleteProgram(p.program);
}

bool Effect::Parse(std::string* glsl, std::string* errors) {
  // The next search starts where this block began, which is blank by then, so it moves on to the
  // lines that follow.
  for (size_t start = FindTechnique(*glsl, 0); start != std::string::npos;
       start = FindTechnique(*glsl, start)) {
    Scanner scan(*glsl, start);
    auto fail = [&](const std::string& what) {
      errors->append("technique block: " + what + "\n");
      return false;
    };
    scan.Next();  // "technique"
    Technique technique;
    technique.name = scan.Next();
    if (technique.name.empty() || scan.Next() != "{") return fail("expected a name and '{'");
    // Next returns "" at the end of the text, which is neither "}" nor "pass", so an unclosed
    // block fails rather than looping.
    for (std::string token = scan.Next(); token != "}"; token = scan.Next()) {
      if (token != "pass") return fail("expected 'pass' or '}', found '" + token + "'");
      Pass pass;
      pass.name = scan.Next();
      if (pass.name.empty() || scan.Next() != "{") return fail("expected a pass name and '{'");
      for (std::string key = scan.Next(); key != "}"; key = scan.Next()) {
        // Each state reads as four tokens; at the end of the text the key is "" and the check
        // below fails.
        const std::string equals = scan.Next(), value = scan.Next(), semicolon = scan.Next();
        if (key.empty() || equals != "=" || value.empty() || semicolon != ";")
          return fail("expected 'State = value;' in pass " + pass.name);
        bool flag = false;
        if (key == "VertexShader") {
          pass.vertexEntry = value;
        } else if (key == "PixelShader") {
          pass.fragmentEntry = value;
        } else if (key == "FillMode" && (value == "Solid" || value == "Wireframe")) {
          pass.wireframe = value == "Wireframe";
        } else if (key == "CullMode" && (value == "None" || value == "CW" || value == "CCW")) {
          // The code is 0 for None, 1 for CW and 2 for CCW, as BeginPass reads it; a repeated key
          // keeps its last value.
          pass.cull = value == "None" ? 0 : value == "CW" ? 1 : 2;
        } else if (key == "MultiSampleAntialias" && ParseBool(value, &flag)) {
          pass.multisample = flag;
        } else {
          return fail("unknown state '" + key + " = " + value + "' in pass " + pass.name);
        }
      }
      if (pass.vertexEntry.empty() || pass.fragmentEntry.empty())
        return fail("pass " + pass.name + " needs a VertexShader and a PixelShader");
      technique.passes.push_back(std::move(pass));
    }
    if (technique.passes.empty()) return fail("technique " + technique.name + " has no pass");
    techniques.push_back(std::move(technique));
    // Blank the block out of the GLSL, keeping its line breaks.
    for (size_t i = start; i < scan.Position(); ++i)
      if ((*glsl)[i] != '\n') (*glsl)[i] = ' ';
  }
  if (techniques.empty()) {
    errors->append("the effect has no technique\n");
    return false;
  }
  return true;
}

bool Effect::Build(const std::string& glsl, std::string* errors) {
  for (Technique& technique : techniques) {
    for (Pass& pass : technique.passes) {
      auto stage = [&](const char* define, const std::string& entry) {
        return std::string("#version 450 core\n#define ") + define + " 1\n#line 1\n" + glsl +
               "\nvoid main() { " + entry + "(); }\n";
      };
      std::string log;
      pass.program = CompileProgram(stage("VERTEX_SHADER", pass.vertexEntry).c_str(),
                                    stage("FRAGMENT_SHADER", pass.fragmentEntry).c_str(), &log);
      if (pass.program == 0) {
        errors->append("pass " + pass.name + " (" + pass.vertexEntry + ", " + pass.fragmentEntry + "):\n" +
                       log);
        return false;
      }
      GLint count = 0;
      // Uniforms first seen in any pass join the shared table; a name already there keeps its
      // first type.
      glGetProgramiv(pass.program, GL_ACTIVE_UNIFORMS, &count);
      for (GLint u = 0; u < count; ++u) {
        char name[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(pass.program, static_cast<GLuint>(u), sizeof name, nullptr, &size, &type, name);
        if (FindParameter(name) < 0) {
          Parameter p;
          p.name = name;
          p.type = type;
          parameters.push_back(p);
        }
      }
    }
  }
  // Runs after every pass has added its uniforms, so each pass's locations line up index for index
  // with the whole table; -1 marks a parameter the pass lacks.
  for (Technique& technique : techniques)
    for (Pass& pass : technique.passes)
      for (const Parameter& p : parameters)
        pass.locations.push_back(glGetUniformLocation(pass.program, p.name.c_str()));
  return true;
}

int Effect::FindParameter(const char* name) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return static_cast<int>(i);
  return -1;
}

void Effect::Store(int handle, const float* values, int count) {
  // Handles outside the table, such as -1 from FindParameter, are ignored.
  if (handle < 0 || static_cast<size_t>(handle) >= parameters.size()) return;
  Parameter& p = parameters[static_cast<size_t>(handle)];
  std::memcpy(p.value, values, sizeof(float) * static_cast<size_t>(count));
  // Only parameters marked as set are uploaded by BeginPass.
  p.set = true;
}

void Effect::SetMatrix(int handle, const float* m16) { Store(handle, m16, 16); }
void Effect::SetVector(int handle, const float* v4) { Store(handle, v4, 4); }
void Effect::SetFloat(int handle, float value) { Store(handle, &value, 1); }
void Effect::SetBool(int handle, bool value) {
  // Stored as 1.0 or 0.0; BeginPass turns it into an integer for bool and int uniforms.
  const float v = value ? 1.0f : 0.0f;
  Store(handle, &v, 1);
}

bool Effect::SetTechnique(const char* name) {
  for (Technique& t : techniques)
    if (t.name == name) return current = &t, true;
  return false;
}

// Returns the pass count of the current technique and changes no state.
uint32_t Effect::Begin() { return GetPassCount(); }

uint32_t Effect::GetPassCount() const {
  return current != nullptr ? static_cast<uint32_t>(current->passes.size()) : 0;
}

const char* Effect::GetPassName(uint32_t pass) const {
  // Out-of-range indexes give an empty name.
  return pass < GetPassCount() ? current->passes[pass].name.c_str() : "";
}

void Effect::BeginPass(uint32_t index) {
  if (index >= GetPassCount()) return;
  const Pass& pass = current->passes[index];
  glUseProgram(pass.program);
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    const GLint location = pass.locations[i];
    // Unset parameters and those this pass lacks are skipped, leaving the program's own value.
    if (!p.set || location < 0) continue;
    // Uploads according to the GLSL type recorded in Build; a vec3 takes the first three stored
    // floats, and other types are not uploaded.
    switch (p.type) {
      case GL_FLOAT_MAT4: glUniformMatrix4fv(location, 1, GL_FALSE, p.value); break;
      case GL_FLOAT_VEC4: glUniform4fv(location, 1, p.value); break;
      case GL_FLOAT_VEC3: glUniform3fv(location, 1, p.value); break;
      case GL_FLOAT: glUniform1f(location, p.value[0]); break;
      case GL_BOOL:
      case GL_INT: glUniform1i(location, p.value[0] != 0.0f ? 1 : 0); break;
      default: break;
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, pass.wireframe ? GL_LINE : GL_FILL);
  if (pass.cull == 0) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    // Mode 1 (CW) declares counter-clockwise the front face and mode 2 declares clockwise, so
    // culling GL_BACK removes the other winding.
    glCullFace(GL_BACK);
    // Direct3D culls the faces wound as the mode says, as seen on the screen.
    glFrontFace(pass.cull == 1 ? GL_CCW : GL_CW);
  }
  // This only has an effect when the targets are multisampled.
  if (pass.multisample) glEnable(GL_MULTISAMPLE);
  else glDisable(GL_MULTISAMPLE);
}

void Effect::EndPass() {
  // Returns to the filled, unculled state that DrawScreenTriangles and plain draws expect;
  // multisampling stays as the pass set it.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
}

// Unbinds the program; no other state is restored.
void Effect::End() { glUseProgram(0); }

}  // namespace gl
